// The GTK shell's notifications: shown with their action, the reminder's
// click, the pages' own interface by the grants, no daemon.
#include "gtk/gtk_shell_fixture.hpp"

namespace talvex::gtk_test {
namespace {

TEST_F(GtkShellTest, NotificationShowsWithItsActionAndReportsTheClick) {
  if (!has_dunst()) GTEST_SKIP() << "dunst is not installed";
  (void)dunst_history();
  struct Heard {
    std::mutex mu;
    std::vector<std::string> arguments;
  };
  auto heard = std::make_shared<Heard>();
  platform::Notification n{"Talvex", "2 reminders due", "View", "reminder", [heard](const std::string& a) {
                             std::lock_guard lock(heard->mu);
                             heard->arguments.push_back(a);
                           }};
  Status shown = program->on_main([&] { return shell().show_notification(n); });
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_TRUE(eventually([] { return run_command("dunstctl count displayed").starts_with("1"); }));
  // dunst runs the default action of the first notification: a click on it.
  ASSERT_EQ(std::system("dunstctl action 0"), 0);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(heard->mu);
    return !heard->arguments.empty();
  }));
  std::lock_guard lock(heard->mu);
  ASSERT_FALSE(heard->arguments.empty());
  EXPECT_EQ(heard->arguments.front(), "");
}

// The daily reminder as the page asks for it, clicked: the reminders window
// shows its view and hears "reminder-shown", and the program goes on
// answering its hotkeys.
TEST_F(GtkShellTest, ClickOnTheReminderNotificationOpensTheRemindersAndTheProgramGoesOn) {
  if (!has_dunst()) GTEST_SKIP() << "dunst is not installed";
  (void)dunst_history();
  ASSERT_TRUE(eventually([] { return run_command("dunstctl count displayed").starts_with("0"); }));
  EXPECT_EQ(script("reminder", R"JS(
    window.__reminderShown = 0;
    await window.__TALVEX_SHELL__.listen("reminder-shown", false, () => { window.__reminderShown += 1; });
    return "listening";
  )JS"),
            "listening");
  EXPECT_EQ(script("main", R"JS(
    return await window.__TALVEX_SHELL__.invoke("notify_reminder",
        JSON.stringify({title: "Talvex", body: "2 reminders due", viewLabel: "View"}));
  )JS"),
            "null");
  ASSERT_TRUE(eventually([] { return run_command("dunstctl count displayed").starts_with("1"); }));
  ASSERT_EQ(std::system("dunstctl action 0"), 0);

  ASSERT_TRUE(eventually([&] { return program->visible("reminder"); }));
  EXPECT_TRUE(eventually([&] { return script("reminder", "return String(window.__reminderShown)") == "1"; }));
  EXPECT_TRUE(eventually([&] {
    return script("reminder", R"JS(return String(document.querySelector('[data-view="RemindersView"] .reminder-heading') !== null))JS") ==
           "true";
  }));
  const std::string picture = std::string(TALVEX_ARTEFACT_DIR) + "/gtk-reminders.png";
  EXPECT_EQ(std::system(("import -window root " + picture + " >/dev/null 2>&1").c_str()), 0);
  std::printf("reminders screenshot: %s\n", picture.c_str());

  // Both hotkeys still answer: the popup shows and hides, the reminders
  // window comes back after it was hidden.
  ASSERT_TRUE(program->on_main([&] { return shell().hide("reminder"); }));
  ASSERT_EQ(std::system("xdotool key ctrl+alt+a"), 0);
  EXPECT_TRUE(eventually([&] { return program->visible("main"); }));
  ASSERT_TRUE(program->on_main([&] { return shell().hide("main"); }));
  ASSERT_EQ(std::system("xdotool key alt+r"), 0);
  EXPECT_TRUE(eventually([&] { return program->visible("reminder"); }));
  EXPECT_TRUE(eventually([&] { return script("reminder", "return String(window.__reminderShown)") == "2"; }));
  ASSERT_TRUE(program->on_main([&] { return shell().hide("reminder"); }));
}

// The pages' standard notification interface answers as the grants do:
// the three granted windows may show notifications, the logs window may not
// (its page has no notification interface, which the page's bridge reads
// as denied: the pages share one web process, which keeps one permission
// per origin).
TEST_F(GtkShellTest, PageNotificationPermissionFollowsTheGrants) {
  // Answered before any page asks.
  EXPECT_TRUE(eventually([&] { return script("reminder", "return Notification.permission") == "granted"; }));
  const char* denied = "return 'Notification' in window ? Notification.permission : 'denied'";
  EXPECT_EQ(script("logs", denied), "denied");
  EXPECT_EQ(script("logs", "return typeof Notification"), "undefined");
  const char* ask = "return (await Notification.requestPermission()) + ' ' + Notification.permission";
  for (const char* label : {"main", "settings"}) EXPECT_EQ(script(label, ask), "granted granted") << label;
  if (run_command("command -v dunstctl").empty()) return;
  // Granted, a page's notification becomes a system notification.
  const std::string before = run_command("dunstctl count displayed") + run_command("dunstctl count history");
  script("main", "new Notification('Talvex', { body: 'from the page' }); return ''");
  EXPECT_TRUE(eventually([&] {
    return run_command("dunstctl count displayed") + run_command("dunstctl count history") != before;
  }));
}

TEST_F(GtkShellTest, WithoutANotificationDaemonShowingFailsWithoutACrash) {
  const std::string out = run_command(std::string("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent '") +
                                      TALVEX_PROBE_PROGRAM + "' --notify-without-daemon 2>/dev/null; echo status=$?");
  EXPECT_TRUE(out.starts_with("refused: ")) << out;
  EXPECT_TRUE(out.ends_with("status=0\n")) << out;
}

}  // namespace
}  // namespace talvex::gtk_test
