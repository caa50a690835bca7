#include "shell/reminder_wiring.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reminders/action_items_file.hpp"
#include "shell/dispatcher.hpp"
#include "shell_fixture.hpp"

namespace talvex::shell {
namespace {

using ::testing::ElementsAre;

class ReminderWiringTest : public testing::ShellTest {
 protected:
  void SetUp() override {
    app.reminders = reminders_wired();
    shell.set_command_handler([this](platform::CommandCall c) {
      return dispatch_command(app, std::move(c));
    });
    ActionItem item;
    item.id = 4;
    item.description = "send the slides";
    item.source = "slack:design";
    ASSERT_TRUE(save_action_items(app.handle, {item}));
    Config config = default_config();
    config.reminder = {true, "9:15"};
    app.reminders.add_states(app, config);
  }
};

TEST_F(ReminderWiringTest, AddsTheThreeStatesFromTheFiles) {
  EXPECT_THAT(app.states.added,
              ElementsAre("ActionItemStore", "ActiveConversations", "ReminderRuntime"));
  EXPECT_EQ(app.reminders.due_count(app), 1u);
  app.reminders.start_tasks(app);
  EXPECT_EQ(tasks.queued.size(), 2u) << "the loop and the notifier";
}

TEST_F(ReminderWiringTest, TheDispatcherAnswersTheReminderCommands) {
  EXPECT_EQ(call("defer_reminder", R"({"id":4})"), (platform::Answer{true, "1"}));
  EXPECT_EQ(call("list_reminders"), (platform::Answer{true, "[]"}));
  EXPECT_EQ(call("complete_reminder", R"({"id":5})"),
            (platform::Answer{false, "\"reminder not found\""}));
  EXPECT_EQ(call("dismiss_reminder", R"({"id":4})"), (platform::Answer{true, "null"}));
  EXPECT_EQ(call("open_reminder"), (platform::Answer{true, "null"}));
  EXPECT_EQ(call("close_reminder"), (platform::Answer{true, "null"}));
  EXPECT_EQ(call("notify_reminder", R"({"title":"1 reminder","body":"b","viewLabel":"View"})"),
            (platform::Answer{true, "null"}));
  ASSERT_EQ(shell.notifications().size(), 1u);
  EXPECT_EQ(shell.notifications()[0].action_argument, "view");
  EXPECT_EQ(call("open_conversation", R"({"source":"zalo:Lan"})"),
            (platform::Answer{false, "\"unsupported\""}));
  EXPECT_EQ(call("open_conversation", R"({"source":"teams:Lan"})"),
            (platform::Answer{false, "\"bad_source\""}));
}

// A save that fails leaves the change in memory only: the reminders window
// asks for the last save's error and shows it until a save succeeds.
TEST_F(ReminderWiringTest, TheLastFailedSaveIsAnsweredUntilASaveSucceeds) {
  EXPECT_EQ(call("reminder_save_error"), (platform::Answer{true, "null"}));
  const std::filesystem::path file = *action_items_path(app.handle);
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "inside");
  const platform::Answer failed = call("defer_reminder", R"({"id":4})");
  EXPECT_EQ(failed, (platform::Answer{false, "\"back up action items: not a regular file\""}));
  EXPECT_EQ(call("reminder_save_error"), (platform::Answer{true, failed.json}));

  std::filesystem::remove_all(file);
  EXPECT_EQ(call("dismiss_reminder", R"({"id":4})"), (platform::Answer{true, "null"}));
  EXPECT_EQ(call("reminder_save_error"), (platform::Answer{true, "null"}));
}

}  // namespace
}  // namespace talvex::shell
