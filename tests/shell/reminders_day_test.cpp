// A reminders day end to end on the virtual clock, as setup starts it: the
// Slack DM in front is captured, the scripted model server finds a task,
// the item lands in action_items.json, and at the reminder time the
// notifier sends "reminder-notify"; Quit then ends every background task.
//
// The tasks run on the test's thread: the loop first, and the notifier from
// inside the loop's wait once the pass is done, so that the one virtual
// clock moves in a fixed order.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include <gmock/gmock.h>

#include "platform/fake/scene.hpp"
#include "reminders/action_items_file.hpp"
#include "reminders/reminder_notify.hpp"
#include "shell/dispatcher.hpp"
#include "shell/reminder_wiring.hpp"
#include "shell/startup.hpp"
#include "shell_fixture.hpp"
#include "support/script_server.hpp"

namespace talvex::shell {
namespace {

namespace ts = talvex::testing;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;

// 2024-03-09 08:00:00 UTC, with the wall clock on UTC.
constexpr os::Clock::unix_time MORNING{std::chrono::seconds(1'709'971'200)};

class RemindersDayTest : public testing::ShellTest {
 protected:
  RemindersDayTest() {
    Result<platform::Scene> scene = platform::load_scene_file(
        std::filesystem::path(TALVEX_FIXTURES_DIR) / "desktop" / "slack_dm.json");
    EXPECT_TRUE(scene) << scene.error();
    desktop = std::make_unique<platform::FakeDesktop>(std::move(scene).value(), morning);
    desktop_scope = std::make_unique<platform::ScopedProcessDesktop>(*desktop);
  }

  platform::FakeClock morning{MORNING};
  // The app of this test runs on the morning clock.
  App day{platform::AppHandle(os::AppDirs::rooted_at(dir.path()), shell), morning, tasks};
  os::ScopedProcessClock clock_scope{morning};
  std::unique_ptr<platform::FakeDesktop> desktop;
  std::unique_ptr<platform::ScopedProcessDesktop> desktop_scope;
};

TEST_F(RemindersDayTest, FromCaptureToTheDailyReminderThenQuit) {
  ts::ScriptServer server([](const ts::RecordedRequest& request) -> ts::Script {
    if (request.method == "GET") {
      return {ts::step::send(
          ts::http_response(200, "OK", "application/json", R"({"data":[{"id":"qwen3"}]})"))};
    }
    if (request.body.find("Below are your tracked tasks") != std::string::npos) {
      return {ts::step::send(ts::sse_head() + ts::data_event("NONE") + ts::STREAM_END)};
    }
    return {ts::step::send(ts::sse_head() + ts::data_event(
        R"([{"task":"Send Bob the slides","deadline":"today","from":"Bob"}])") + ts::STREAM_END)};
  });
  Config config = onboarded();
  config.endpoint = server.endpoint();
  config.model = "qwen3";
  config.reminder = {true, "17:30"};
  write_config(config);
  day.reminders = reminders_wired();
  day.probe = [](std::string_view) { return ai::BackendHealth{}; };
  ASSERT_TRUE(setup_app(day));
  ASSERT_EQ(tasks.queued.size(), 3u) << "the reminder loop, the notifier, the tray status loop";
  std::function<void()> loop = tasks.queued[0];
  std::function<void()> notifier = tasks.queued[1];
  std::function<void()> tray = tasks.queued[2];
  tasks.queued.clear();

  // The user keeps working all morning.
  for (auto s = 60s; s < 600s; s += 60s) morning.schedule(s, [this] { morning.touch_input(); });
  std::size_t items_after_pass = 0;
  morning.schedule(320s, [&] {
    items_after_pass = load_action_items(day.handle).size();
    notifier();
  });
  // 17:31, a minute after the reminder time.
  morning.schedule(9h + 31min, [&] { EXPECT_TRUE(shell.click_tray_item("quit")); });
  loop();

  EXPECT_EQ(items_after_pass, 1u) << "the pass saved the task before the notifier ran";
  const std::vector<ActionItem> items = load_action_items(day.handle);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].description, "Send Bob the slides");
  EXPECT_EQ(items[0].source, "slack:Bob (DM)");
  EXPECT_EQ(items[0].assigner, "Bob");

  std::vector<std::string> events;
  for (const platform::Delivery& d : shell.deliveries("main")) {
    events.push_back(d.event + " " + d.payload);
  }
  EXPECT_THAT(events, Contains("action-items-changed null"));
  EXPECT_EQ(std::count(events.begin(), events.end(), "reminder-notify {\"count\":1}"), 1);
  EXPECT_EQ(load_last_fired_day(day.handle), today_day_number(morning));

  // Quit stopped everything: the tray task, not yet begun, never begins.
  EXPECT_EQ(shell.exit_status(), 0);
  EXPECT_TRUE(day.background.stop_requested());
  EXPECT_EQ(day.background.running(), 0u);
  shell.clear_calls();
  tray();
  EXPECT_TRUE(shell.calls().empty());
}

// The tasks on threads of their own, as the program runs them: the loop's
// end waits for them, and none starts afterwards.
TEST(TaskGroup, StopAndWaitEndsTheRunningTasksAndSkipsTheRest) {
  ThreadTasks threads;
  testing::QueuedTasks later;
  TaskGroup background;
  std::promise<void> began;
  std::atomic<bool> ended{false};
  std::atomic<bool> late_ran{false};
  background.start(threads, [&](std::stop_token stop) {
    began.set_value();
    std::mutex m;
    std::condition_variable_any until_stopped;
    std::unique_lock lock(m);
    until_stopped.wait(lock, stop, [] { return false; });
    ended = true;
  });
  background.start(later, [&](std::stop_token) { late_ran = true; });
  began.get_future().wait();
  EXPECT_EQ(background.running(), 1u);
  background.stop_and_wait();
  EXPECT_TRUE(ended);
  EXPECT_EQ(background.running(), 0u);
  later.run_all();
  EXPECT_FALSE(late_ran);
}

}  // namespace
}  // namespace talvex::shell
