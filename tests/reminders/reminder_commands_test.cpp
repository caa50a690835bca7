#include "reminders/reminder_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/fake/clock.hpp"
#include "platform/fake/shell.hpp"
#include "reminders/action_items_file.hpp"
#include "reminders/reminder_notify.hpp"
#include "shell/app_log.hpp"
#include "support/temp_dir.hpp"

namespace talvex {
namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using platform::Delivery;
using platform::ShellOp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

ActionItem pending(std::uint64_t id) {
  ActionItem item;
  item.id = id;
  item.description = "reply to Lan";
  item.source = "zalo:Lan";
  item.detected_at = 1'773'100'000;
  return item;
}

// 2026-03-10 12:00 UTC.
const os::Clock::unix_time NOON =
    chr::sys_days(chr::year_month_day{chr::year(2026), chr::month(3), chr::day(10)}) +
    chr::hours(12);

class ReminderCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    install_app_logger();
    log_mark_ = LOG_SEQ.load();
  }

  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const LogRecord& r : collect_log_records_after(log_mark_)) {
      if (r.target == REMINDER_NOTIFY_LOG_TARGET) out.push_back(r.level + " " + r.msg);
    }
    return out;
  }

  testing::TempDir root;
  platform::FakeShell shell;
  platform::AppHandle app{os::AppDirs::rooted_at(root.path()), shell};
  platform::FakeClock clock{NOON};
  ActionItemStore store{{pending(1), pending(2)}};
  std::uint64_t log_mark_ = 0;
};

TEST_F(ReminderCommands, OpenShowsFocusesAndAnnounces) {
  ASSERT_TRUE(open_reminder(app));
  EXPECT_TRUE(shell.window("reminder")->visible);
  EXPECT_TRUE(shell.window("reminder")->focused);
  EXPECT_THAT(shell.deliveries("main"), ElementsAre(Delivery{"reminder-shown", "null"}));
  ASSERT_TRUE(close_reminder(app));
  EXPECT_FALSE(shell.window("reminder")->visible);
}

TEST_F(ReminderCommands, WindowFailuresStopAtTheFailingStep) {
  shell.inject_failure(ShellOp::focus, "no focus today");
  EXPECT_EQ(open_reminder(app).error(), "no focus today");
  EXPECT_TRUE(shell.window("reminder")->visible) << "the show stays done";
  EXPECT_THAT(shell.deliveries("main"), IsEmpty());
  shell.inject_failure(ShellOp::hide, "cannot hide");
  EXPECT_EQ(close_reminder(app).error(), "cannot hide");

  platform::FakeShell bare({.windows = {"main"}});
  platform::AppHandle bare_app{os::AppDirs::rooted_at(root.path()), bare};
  EXPECT_EQ(open_reminder(bare_app).error(), "reminder window not found");
  EXPECT_EQ(close_reminder(bare_app).error(), "reminder window not found");
}

TEST_F(ReminderCommands, CompleteDismissAndDeferSaveAndAnnounce) {
  ASSERT_TRUE(complete_reminder(app, store, 1));
  Result<std::uint32_t> first = defer_reminder(app, store, clock, 2);
  Result<std::uint32_t> again = defer_reminder(app, store, clock, 2);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*first, 1u);
  EXPECT_EQ(*again, 1u) << "once a day";
  EXPECT_THAT(list_reminders(store, clock), IsEmpty());
  EXPECT_EQ(shell.calls_of(ShellOp::emit_all).size(), 3u) << "every call saves and announces";
  clock.advance(chr::hours(24));
  EXPECT_EQ(list_reminders(store, clock).size(), 1u) << "back the next day";
  ASSERT_TRUE(dismiss_reminder(app, store, 2));
  EXPECT_THAT(snapshot_action_items(store).size(), 1u);
  EXPECT_THAT(load_action_items(app), ElementsAre(::testing::Field(&ActionItem::id, 1u)));
}

TEST_F(ReminderCommands, UnknownIdsAndFailedSaves) {
  EXPECT_EQ(complete_reminder(app, store, 9).error(), "reminder not found");
  EXPECT_EQ(dismiss_reminder(app, store, 9).error(), "reminder not found");
  EXPECT_EQ(defer_reminder(app, store, clock, 9).error(), "reminder not found");
  EXPECT_FALSE(fs::exists(root.path() / "com.talvex.app" / "action_items.json"));

  std::ofstream(root.path() / "com.talvex.app") << "x";
  Status failed = complete_reminder(app, store, 1);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), ::testing::StartsWith("create config dir: "));
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all), IsEmpty());
  EXPECT_EQ(list_reminders(store, clock).size(), 1u) << "kept in memory";
}

TEST_F(ReminderCommands, TheToastHasOneActionThatOpensTheWindow) {
  notify_reminder(app, "2 reminders", "Open them", "View");
  ASSERT_EQ(shell.notifications().size(), 1u);
  const platform::Notification toast = shell.notifications()[0];
  EXPECT_EQ(toast.title, "2 reminders");
  EXPECT_EQ(toast.body, "Open them");
  EXPECT_EQ(toast.action_label, "View");
  EXPECT_EQ(toast.action_argument, "view");

  for (const std::string argument : {"view", ""}) {
    (void)shell.hide("reminder");
    ASSERT_TRUE(shell.activate_notification(0, argument));
    EXPECT_FALSE(shell.window("reminder")->visible) << "only on the main thread";
    EXPECT_EQ(shell.run_posted(), 1u);
    EXPECT_TRUE(shell.window("reminder")->focused) << argument;
  }
  EXPECT_EQ(shell.deliveries("main"),
            (std::vector<Delivery>{{"reminder-shown", "null"}, {"reminder-shown", "null"}}));

  ASSERT_TRUE(shell.activate_notification(0, "__closed"));
  EXPECT_EQ(shell.posted_pending(), 0u);
}

TEST_F(ReminderCommands, ToastFailuresAreOnlyLogged) {
  shell.inject_failure(ShellOp::show_notification, "notifications are off");
  notify_reminder(app, "t", "b", "v");
  shell.clear_failures();
  notify_reminder(app, "t", "b", "v");
  shell.inject_failure(ShellOp::show, "no show");
  ASSERT_TRUE(shell.activate_notification(0, "view"));
  shell.run_posted();
  shell.inject_failure(ShellOp::post_to_main, "loop ended");
  ASSERT_TRUE(shell.activate_notification(0, "view"));
  on_reminder_toast_activated(app, std::nullopt);
  EXPECT_THAT(warnings(),
              ElementsAre("WARN [notify] show notification failed: notifications are off",
                          "WARN [notify] open reminder on tap failed: no show",
                          "WARN [notify] run_on_main_thread for tap failed: loop ended",
                          "WARN [notify] run_on_main_thread for tap failed: loop ended"));
}

TEST(OpenConversation, AnswersItsCodes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"slack:general", "unsupported"}, {"zalo:Lan", "unsupported"},
      {"whatsapp:Mẹ: x", "unsupported"}, {"Slack:general", "bad_source"},
      {"slack", "unsupported"},          {"teams:x", "bad_source"},
      {"", "bad_source"},
  };
  for (const auto& [source, code] : cases) {
    EXPECT_EQ(open_conversation(source).error(), code) << source;
  }
}

}  // namespace
}  // namespace talvex
