// The loop as the program runs it, on the virtual clock: a Slack
// conversation in front is captured after 5 s, and after 300 s of activity
// the pass sends it to the scripted model server, whose task lands in the
// store and in action_items.json.

#include "reminders/reminder_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>

#include "config/config_store.hpp"
#include "platform/fake/clock.hpp"
#include "platform/fake/shell.hpp"
#include "reminders/action_items_file.hpp"
#include "shell/app_log.hpp"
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
      return {step::send(testing::sse_head() + testing::data_event("NONE"))};
    }
    return {step::send(testing::sse_head() +
                       testing::data_event(R"([{"task":"Send the slides","deadline":"today","from":"Bob"}])"))};
  });
  install_app_logger();
  const std::uint64_t mark = LOG_SEQ.load();
  testing::TempDir root;
  platform::FakeShell shell;
  platform::AppHandle app{platform::AppDirs::rooted_at(root.path()), shell};
  Config config;
  config.endpoint = server.endpoint();
  config.model = "qwen3";
  config.reminder.enabled = true;
  ASSERT_TRUE(save_app_config(app, config));

  platform::FakeClock clock{platform::Clock::unix_time{1'710'000'000s}};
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

}  // namespace
}  // namespace talvex
