// One virtual day of the reminder loop and the notifier on the virtual
// clock, reminders on: the user works 09:00 to 17:00 with a WhatsApp
// conversation in front and is away the rest of the day. Prints how often
// each task woke, how often the loop probed the foreground and how many
// snapshots (capture reads) it took, so idle cost shows at a glance.

#include <chrono>
#include <cstdio>
#include <optional>
#include <stop_token>

#include "config/config_store.hpp"
#include "platform/fake/clock.hpp"
#include "platform/fake/shell.hpp"
#include "reminders/action_items_file.hpp"
#include "reminders/reminder_loop.hpp"
#include "reminders/reminder_notify.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace talvex;
using namespace std::chrono_literals;

constexpr auto DAY = 24h;
constexpr auto WORK_START = 9h;
constexpr auto WORK_END = 17h;

}  // namespace

int main() {
  testing::TempDir root;
  platform::FakeShell shell;
  platform::AppHandle app{platform::AppDirs::rooted_at(root.path()), shell};
  Config config;
  config.reminder = {true, "17:30"};
  // Nothing listens there: a pass fails fast and adds nothing.
  config.endpoint = "http://127.0.0.1:9";
  (void)save_app_config(app, config);
  ReminderRuntime runtime{config};
  ActionItem item;
  item.id = 1;
  item.description = "send the report";
  item.source = "whatsapp:Lan";
  ActionItemStore store{{item}};
  const platform::Clock::unix_time midnight{1'773'100'800s};  // a local midnight (UTC)

  // The loop.
  platform::FakeClock loop_clock{midnight};
  loop_clock.set_input_query_fails(false);
  for (std::chrono::seconds at = WORK_START; at < WORK_END; at += 60s) {
    loop_clock.schedule(at, [&] { loop_clock.touch_input(); });
  }
  const auto working = [&] {
    const auto now = loop_clock.elapsed();
    return now >= WORK_START && now < WORK_END;
  };
  long probes = 0;
  long snapshots = 0;
  long probes_idle = 0;
  const ConversationKey lan{"Lan", ChatApp::whatsapp};
  ReminderLoopContext context{app, runtime, store, loop_clock,
                              [&]() -> std::optional<ConversationKey> {
                                ++probes;
                                if (!working()) ++probes_idle;
                                return lan;
                              },
                              {}, std::nullopt};
  context.capture_sources.foreground = [&] { return std::optional<ConversationKey>(lan); };
  context.capture_sources.read = [&](ChatApp) {
    ++snapshots;
    return std::optional<CapturedConversation>(CapturedConversation{
        .label = "Lan", .app = ChatApp::whatsapp, .messages = {}, .own_name = "Anna",
        .always_relevant = false, .is_dm = true});
  };
  {
    std::stop_source stop;
    loop_clock.schedule(DAY, [&] { stop.request_stop(); });
    run_reminder_loop(context, stop.get_token());
  }

  // The notifier, on a clock of its own over the same day.
  platform::FakeClock notify_clock{midnight};
  {
    std::stop_source stop;
    notify_clock.schedule(DAY - 1s, [&] { stop.request_stop(); });
    run_reminder_notifier({app, runtime, store, notify_clock}, stop.get_token());
  }

  std::printf("reminder loop, one day: %zu wake-ups, %ld foreground probes (%ld outside working hours: the 300 s before the user counts as idle), "
              "%ld snapshots\n",
              loop_clock.waits().size(), probes, probes_idle, snapshots);
  std::printf("  cadence: at most one probe per active second (%ld active seconds)\n",
              static_cast<long>(std::chrono::seconds(WORK_END - WORK_START).count()));
  std::printf("reminder notifier, one day: %zu wake-ups, %zu reminder events\n",
              notify_clock.waits().size(), shell.calls_of(platform::ShellOp::emit_all).size());
  return 0;
}
