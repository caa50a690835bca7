// One virtual day of the reminder loop and the notifier on the virtual
// clock, reminders on: the user works 09:00 to 17:00 with a WhatsApp
// conversation in front and is away the rest of the day. Prints how often
// each task woke, how often the loop probed the foreground and how many
// snapshots (capture reads) it took, so idle cost shows at a glance.
// Then a day on which reminders are off until the settings turn them on at
// 12:00: how often the loop woke before that and how it ticks after; and a
// day of the tray's status task with nothing changing: how often it wrote
// the menu and the tooltip and went to the main thread for it.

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
#include "shell/app.hpp"
#include "shell/tray.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace talvex;
using namespace std::chrono_literals;

constexpr auto DAY = 24h;
constexpr auto WORK_START = 9h;
constexpr auto WORK_END = 17h;
constexpr auto TURNED_ON = 12h;

// Tasks are started by hand here.
class NoTasks final : public shell::TaskRunner {
 public:
  void spawn(std::function<void()>) override {}
};

// The waits so far that slept (asked for time) and ended: the last one is
// still in progress.
long sleeps_ended_before(const platform::FakeClock& clock) {
  const std::vector<os::Clock::duration> waits = clock.waits();
  long slept = 0;
  for (std::size_t i = 0; i + 1 < waits.size(); ++i) {
    if (waits[i] > os::Clock::duration::zero()) ++slept;
  }
  return slept;
}

// Reminders off from midnight; at 12:00 the settings save turns them on and
// the user works from then on.
void day_turned_on_at_noon(const platform::AppHandle& app, ActionItemStore& store,
                           os::Clock::unix_time midnight) {
  Config off;
  off.reminder = {false, "17:30"};
  ReminderRuntime runtime{off};
  platform::FakeClock clock{midnight};
  long probes = 0;
  long woke_while_off = -1;
  ReminderLoopContext context{app, runtime, store, clock,
                              [&]() -> std::optional<ConversationKey> {
                                ++probes;
                                return std::nullopt;
                              },
                              {}, std::nullopt};
  for (std::chrono::seconds at = TURNED_ON; at < DAY; at += 60s) {
    clock.schedule(at, [&] { clock.touch_input(); });
  }
  clock.schedule(TURNED_ON, [&] {
    woke_while_off = sleeps_ended_before(clock);
    Config on = off;
    on.reminder.enabled = true;
    (void)apply_saved_reminder_config(runtime, on);
  });
  std::stop_source stop;
  clock.schedule(DAY, [&] { stop.request_stop(); });
  run_reminder_loop(context, stop.get_token());
  std::printf("reminder loop, reminders off until 12:00: %ld wake-ups before they are turned on, "
              "then %ld foreground probes in the %ld s after (one a second)\n",
              woke_while_off, probes, static_cast<long>(std::chrono::seconds(DAY - TURNED_ON).count()));
}

// The tray over a day in which the server stays away, the model and the
// hotkey stay, and no reminder is due.
void tray_day(os::Clock::unix_time midnight) {
  testing::TempDir root;
  platform::FakeShell shell;
  platform::FakeClock clock{midnight};
  NoTasks tasks;
  shell::App app(platform::AppHandle(os::AppDirs::rooted_at(root.path()), shell), clock, tasks);
  app.probe = [](std::string_view) { return ai::BackendHealth{false, {}, std::nullopt}; };
  app.reminders.due_count = [](shell::App&) -> std::size_t { return 0; };
  Result<shell::TrayHandles> handles = shell::build_tray(app);
  if (!handles) {
    std::printf("tray: %s\n", handles.error().c_str());
    return;
  }
  shell.clear_calls();
  std::stop_source stop;
  clock.schedule(DAY, [&] { stop.request_stop(); });
  shell::tray_status_loop(app, *handles, stop.get_token());
  std::printf("tray status loop, one day, nothing changed: %zu passes, %zu menu item writes, "
              "%zu tooltip writes, %zu trips to the main thread\n",
              clock.waits().size(), shell.calls_of(platform::ShellOp::set_menu_item_text).size(),
              shell.calls_of(platform::ShellOp::set_tray_tooltip).size(),
              shell.calls_of(platform::ShellOp::run_on_main_and_wait).size());
}

}  // namespace

int main() {
  testing::TempDir root;
  platform::FakeShell shell;
  platform::AppHandle app{os::AppDirs::rooted_at(root.path()), shell};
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
  const os::Clock::unix_time midnight{1'773'100'800s};  // a local midnight (UTC)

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

  day_turned_on_at_noon(app, store, midnight);
  tray_day(midnight);
  return 0;
}
