// The loop as the program runs it, on the virtual clock: a Slack
// conversation in front is captured after 5 s, and after 300 s of activity
// the pass sends it to the scripted model server, whose task lands in the
// store and in action_items.json.

#include "reminders/reminder_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <vector>

#include "config/config_store.hpp"
#include "platform/fake/clock.hpp"
#include "platform/fake/shell.hpp"
#include "reminders/action_items_file.hpp"
#include "shell/app_log.hpp"
#include "support/printers.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"

namespace talvex {
namespace {

using namespace std::chrono_literals;
namespace step = testing::step;
using ::testing::ElementsAre;

Message by(std::string author, std::string time, std::string text) {
  Message m;
  m.author = std::move(author);
  m.time = std::move(time);
  m.text = std::move(text);
  return m;
}

TEST(ReminderLoopRun, CapturesThenDetectsAgainstTheModelServer) {
  testing::ScriptServer server([](const testing::RecordedRequest& request) -> testing::Script {
    if (request.method == "GET") {
      return {step::send(testing::http_response(200, "OK", "application/json",
                                                R"({"data":[{"id":"qwen3"}]})"))};
    }
    if (request.body.find("Below are your tracked tasks") != std::string::npos) {
      return {step::send(testing::sse_head() + testing::data_event("NONE") + testing::STREAM_END)};
    }
    return {step::send(testing::sse_head() +
                       testing::data_event(R"([{"task":"Send the slides","deadline":"today","from":"Bob"}])") +
                       testing::STREAM_END)};
  });
  install_app_logger();
  const std::uint64_t mark = LOG_SEQ.load();
  testing::TempDir root;
  platform::FakeShell shell;
  platform::AppHandle app{os::AppDirs::rooted_at(root.path()), shell};
  Config config;
  config.endpoint = server.endpoint();
  config.model = "qwen3";
  config.reminder.enabled = true;
  ASSERT_TRUE(save_app_config(app, config));

  platform::FakeClock clock{os::Clock::unix_time{1'710'000'000s}};
  ReminderRuntime runtime{config};
  ActionItemStore store;
  const ConversationKey bob{"Bob (DM)", ChatApp::slack};
  int probes = 0;
  int reads = 0;
  ReminderLoopContext context{app, runtime, store, clock, [&] {
                                ++probes;
                                return std::optional<ConversationKey>(bob);
                              }, {}, {}};
  context.capture_sources.foreground = [&] { return std::optional<ConversationKey>(bob); };
  context.capture_sources.read = [&](ChatApp) {
    ++reads;
    return std::optional<CapturedConversation>(CapturedConversation{
        .label = "Bob (DM)",
        .app = ChatApp::slack,
        .messages = {by("Bob", "9:00 AM", "can you send me the slides today?")},
        .own_name = "Anna",
        .always_relevant = true,
        .is_dm = true});
  };
  // The user keeps working: never idle.
  for (int s = 60; s < 400; s += 60) clock.schedule(std::chrono::seconds(s), [&] { clock.touch_input(); });
  std::stop_source stop;
  clock.schedule(300s + 500ms, [&] { stop.request_stop(); });
  run_reminder_loop(context, stop.get_token());

  EXPECT_EQ(probes, 301) << "one probe a tick, ticks 0 to 300";
  EXPECT_EQ(reads, 1 + 9) << "the edge at 5 s, then at 34 s and every 30 ticks";
  for (const LogRecord& r : collect_log_records_after(mark)) ADD_FAILURE() << r.msg;
  EXPECT_EQ(server.requests().size(), 3u);
  const std::vector<ActionItem> items = snapshot_action_items(store);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].description, "Send the slides");
  EXPECT_EQ(items[0].source, "slack:Bob (DM)");
  EXPECT_EQ(load_action_items(app), items);
}

// Reminders off: the loop sleeps on the runtime's signal instead of ticking,
// and once they are turned on it ticks on its one-second grid as if it had
// ticked through (at once when the turn-on lands on a tick).
class ReminderLoopOffTest : public ::testing::Test {
 protected:
  ReminderLoopOffTest() { config.reminder.enabled = false; }

  // Runs the loop until `until`; the foreground is asked on every active tick.
  void run_until(os::Clock::duration until) {
    ReminderLoopContext context{app, runtime, store, clock, [&] {
                                  probes.push_back(clock.elapsed());
                                  return std::optional<ConversationKey>();
                                }, {}, {}};
    std::stop_source stop;
    clock.schedule(until, [&] { stop.request_stop(); });
    run_reminder_loop(context, stop.get_token());
  }
  void turn(bool on, os::Clock::duration at) {
    clock.schedule(at, [this, on] {
      Config changed = config;
      changed.reminder.enabled = on;
      (void)apply_saved_reminder_config(runtime, changed);
    });
  }
  // The waits that asked for time, the one a stop ended included (the first
  // tick's comes at once).
  std::size_t sleeps() const {
    std::size_t n = 0;
    for (os::Clock::duration wait : clock.waits()) n += wait > os::Clock::duration::zero();
    return n;
  }

  testing::TempDir root;
  platform::FakeShell shell;
  platform::AppHandle app{os::AppDirs::rooted_at(root.path()), shell};
  Config config;
  platform::FakeClock clock{os::Clock::unix_time{1'710'000'000s}};
  ReminderRuntime runtime{config};
  ActionItemStore store;
  std::vector<os::Clock::duration> probes;
};

TEST_F(ReminderLoopOffTest, OffAllDaySleepsOnce) {
  run_until(24h);
  EXPECT_EQ(sleeps(), 1u) << "one wait, without deadline, after the first tick";
  EXPECT_TRUE(probes.empty());
}

TEST_F(ReminderLoopOffTest, TurnedOnBetweenTicksTicksOnTheNextOne) {
  turn(true, 100s + 300ms);
  run_until(104s + 500ms);
  EXPECT_THAT(probes, ElementsAre(101s, 102s, 103s, 104s));
  EXPECT_EQ(sleeps(), 6u) << "the wait while off, then one before each tick (the last one stopped)";
}

TEST_F(ReminderLoopOffTest, TurnedOnOnATickTicksAtOnce) {
  turn(true, 100s);
  run_until(102s + 500ms);
  EXPECT_THAT(probes, ElementsAre(100s, 101s, 102s));
}

TEST_F(ReminderLoopOffTest, TurnedOffAgainSleepsAgain) {
  turn(true, 10s);
  turn(false, 12s + 500ms);
  // On and off again between two ticks: woken, one tick finds them off.
  turn(true, 20s + 100ms);
  turn(false, 20s + 200ms);
  run_until(1h);
  EXPECT_THAT(probes, ElementsAre(10s, 11s, 12s));
  // Off: one wait; on: to 11, 12 and 13 s; off: one wait; woken at 20.1 s:
  // to 21 s, where the tick finds them off: one wait.
  EXPECT_EQ(sleeps(), 7u);
}

// With reminders on, an idle user still has the loop ticking: each tick
// asks for the last input again.
TEST_F(ReminderLoopOffTest, IdleIsPausedNotOffAndKeepsTicking) {
  config.reminder.enabled = true;
  apply_reminder_config(runtime, config);
  clock.set_input_query_fails(false);
  clock.advance(400s);
  const os::Clock::duration start = clock.elapsed();
  run_until(start + 10s + 500ms);
  EXPECT_TRUE(probes.empty());
  EXPECT_EQ(sleeps(), 11u) << "one before each tick (the last one stopped)";
}

TEST(ReminderRuntimeLoopSignal, OnlyTurningOnWakesTheLoop) {
  Config config;
  config.reminder.enabled = false;
  ReminderRuntime runtime{config};
  EXPECT_FALSE(runtime.loop_wakeup.take());
  apply_reminder_config(runtime, config);
  EXPECT_FALSE(runtime.loop_wakeup.take()) << "off stays off";
  config.reminder.enabled = true;
  apply_reminder_config(runtime, config);
  EXPECT_TRUE(runtime.loop_wakeup.take()) << "turned on";
  apply_reminder_config(runtime, config);
  EXPECT_FALSE(runtime.loop_wakeup.take()) << "on stays on";
  config.reminder.enabled = false;
  apply_reminder_config(runtime, config);
  EXPECT_FALSE(runtime.loop_wakeup.take()) << "turned off";
}

}  // namespace
}  // namespace talvex
