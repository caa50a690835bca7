#include "shell/popup.hpp"

#include <gmock/gmock.h>

#include "shell/commands.hpp"
#include "shell_fixture.hpp"

namespace talvex::shell {
namespace {

using namespace testing;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::ShellOp;

TEST(PopupPosition, CentresOnTheMonitorOfTheAnchorAndKeepsItOnIt) {
  struct Case {
    std::vector<Monitor> monitors;
    double x, y;
    std::optional<PhysicalPosition> at;
  } cases[] = {
      // 800 x 775 on 1.25: X = near(50), Y = near(12.5) = 13
      {{{0, 0, 900, 800, 1.25}}, 10, 10, PhysicalPosition{50, 13}},
      {{{-800, 0, 800, 700, 1.0}}, -100, 500, PhysicalPosition{-720, 40}},
      {{{0, 0, 1920, 1080, 1.0}}, 960, 540, PhysicalPosition{640, 230}},
      // narrower and lower than the popup: the left and top edges
      {{{100, 200, 500, 400, 1.0}}, 150, 250, PhysicalPosition{100, 200}},
      // the first monitor holding the anchor, edges half-open
      {{{0, 0, 1920, 1080, 1.0}, {1920, 0, 2560, 1440, 1.5}}, 1920, 0, PhysicalPosition{2720, 255}},
      {{{0, 0, 1920, 1080, 1.0}}, 1920, 10, std::nullopt},
      {{{0, 0, 1920, 1080, 1.0}}, -0.5, 10, std::nullopt},
      {{}, 0, 0, std::nullopt},
      // halves away from zero, vertical value made whole after the limit
      {{{-1, -1, 641, 621, 1.0}}, 0, 0, PhysicalPosition{-1, -1}},
      {{{-3, -3, 642, 623, 1.0}}, 0, 0, PhysicalPosition{-2, -2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(popup_position(c.monitors, c.x, c.y), c.at) << c.x << "," << c.y;
  }
}

class PopupTest : public ShellTest {
 protected:
  PopupTest() { add_states(); }
  std::vector<std::string> popup_events() { return shell.calls_of(ShellOp::emit_all); }
};

TEST_F(PopupTest, ShowPopupEmitsOnlyWhenItWasHiddenUnlessForced) {
  show_popup(app, TRIGGER_TRAY, false);
  EXPECT_EQ(popup_events(), (std::vector<std::string>{R"(popup-shown {"trigger":"tray"})"}));
  show_popup(app, TRIGGER_TRAY, false);
  EXPECT_EQ(popup_events().size(), 1u);
  show_popup(app, TRIGGER_SYSTEM, true);
  EXPECT_EQ(popup_events().size(), 2u);
  // An unknown visibility counts as hidden; show and focus failures are dropped.
  shell.inject_failure(ShellOp::is_visible, "gone");
  shell.inject_failure(ShellOp::show, "no show");
  show_popup(app, TRIGGER_TRAY, false);
  EXPECT_EQ(popup_events().size(), 3u);
}

TEST_F(PopupTest, HotkeyPlacesThePopupOverTheChatAppInFront) {
  platform::FakeDesktop desktop(
      app_in_front(u"C:\\Apps\\SLACK.EXE", {2000, 100, 3000, 900}));
  platform::ScopedProcessDesktop installed(desktop);
  shell.set_monitors({{0, 0, 1920, 1080, 1.0}, {1920, 0, 1280, 1024, 1.0}});
  write_config(onboarded());

  toggle_popup(app);
  EXPECT_EQ(shell.window("main")->position, (PhysicalPosition{2240, 202}));
  EXPECT_EQ(popup_events(), (std::vector<std::string>{R"(popup-shown {"trigger":"hotkey"})"}));
  EXPECT_EQ(app.states.detected->take(), std::string("slack"));

  // Visible but without focus: centred on the cursor's monitor, emitted again.
  shell.focus_elsewhere();
  shell.set_cursor({100, 100});
  toggle_popup(app);
  EXPECT_EQ(shell.window("main")->position, (PhysicalPosition{640, 230}));
  EXPECT_EQ(popup_events().size(), 2u);

  // Visible and focused: hidden, nothing else.
  app.states.detected->replace("zalo");
  shell.clear_calls();
  toggle_popup(app);
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_THAT(shell.calls(), ::testing::ElementsAre("has_window main", "is_visible main",
                                                    "is_focused main", "hide main"));
  EXPECT_EQ(app.states.detected->take(), std::string("zalo"));
}

// A showing whose "popup-shown" the popup's page could not hear (it was
// still loading) goes out again with its trigger once the page listens for
// it, until the page takes the showing's source; not for another window or
// event, and not once the popup is hidden.
TEST_F(PopupTest, AShowingThePageMissedGoesOutAgainOnceItListens) {
  platform::FakeDesktop desktop(app_in_front(u"C:\\Apps\\SLACK.EXE", {2000, 100, 3000, 900}));
  platform::ScopedProcessDesktop installed(desktop);
  write_config(onboarded());
  const std::string hotkey = R"(popup-shown {"trigger":"hotkey"})";

  toggle_popup(app);
  shell.clear_calls();
  popup_page_listens(app, "settings", "popup-shown");
  popup_page_listens(app, "main", "config-changed");
  EXPECT_THAT(popup_events(), ::testing::IsEmpty());
  // The main view listens first, then the popup's own view.
  popup_page_listens(app, "main", "popup-shown");
  popup_page_listens(app, "main", "popup-shown");
  EXPECT_THAT(popup_events(), ::testing::ElementsAre(hotkey, hotkey));
  // The popup's view took the showing: it has heard it.
  EXPECT_EQ(get_detected_source(app), "slack");
  popup_page_listens(app, "main", "popup-shown");
  EXPECT_EQ(popup_events().size(), 2u);

  // Missed, then hidden before the page listened: the showing is over.
  ASSERT_TRUE(shell.hide("main"));
  show_popup(app, TRIGGER_TRAY, false);
  ASSERT_TRUE(shell.hide("main"));
  shell.clear_calls();
  popup_page_listens(app, "main", "popup-shown");
  EXPECT_THAT(popup_events(), ::testing::IsEmpty());
  // Shown again, and missed again: it goes out with its own trigger.
  show_popup(app, TRIGGER_TRAY, false);
  shell.clear_calls();
  popup_page_listens(app, "main", "popup-shown");
  EXPECT_THAT(popup_events(), ::testing::ElementsAre(R"(popup-shown {"trigger":"tray"})"));
}

TEST_F(PopupTest, NoChatAppInFrontClearsTheSourceAndUsesTheCursor) {
  platform::FakeDesktop desktop(app_in_front(u"C:\\Windows\\notepad.exe"));
  platform::ScopedProcessDesktop installed(desktop);
  app.states.detected->replace("slack");
  shell.set_cursor({10, 10});
  toggle_popup(app);
  EXPECT_EQ(app.states.detected->take(), std::nullopt);
  EXPECT_EQ(shell.window("main")->position, (PhysicalPosition{640, 230}));
  // Not onboarded: the trigger is "system".
  EXPECT_EQ(popup_events(), (std::vector<std::string>{R"(popup-shown {"trigger":"system"})"}));
}

TEST_F(PopupTest, WhatsAppRootCountsAsWhatsApp) {
  platform::FakeDesktop desktop(app_in_front(u"C:\\x\\WhatsApp.Root.exe"));
  platform::ScopedProcessDesktop installed(desktop);
  toggle_popup(app);
  EXPECT_EQ(app.states.detected->take(), std::string("whatsapp"));
}

TEST_F(PopupTest, UnreadableCursorOrFailedMoveStillShows) {
  platform::FakeDesktop desktop(app_in_front(u"C:\\Windows\\notepad.exe"));
  platform::ScopedProcessDesktop installed(desktop);
  shell.inject_failure(ShellOp::cursor_position, "no cursor", std::nullopt, 0, 1);
  toggle_popup(app);
  EXPECT_FALSE(shell.window("main")->position.has_value());
  EXPECT_TRUE(shell.window("main")->visible);

  ASSERT_TRUE(shell.hide("main"));
  clear_logs();
  shell.inject_failure(ShellOp::set_position, "cannot move");
  toggle_popup(app);
  EXPECT_TRUE(shell.window("main")->visible);
  std::vector<LogRecord> logs = collect_all_log_records();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].msg, "set_position failed: cannot move");
  EXPECT_EQ(logs[0].target, "talvex_lib");
}

TEST_F(PopupTest, OpenSettingsShowsFocusesAndAnnounces) {
  ASSERT_TRUE(open_settings(app));
  EXPECT_TRUE(shell.window("settings")->focused);
  EXPECT_EQ(popup_events(), (std::vector<std::string>{"settings-shown null"}));

  shell.inject_failure(ShellOp::show, "cannot show", std::string("settings"));
  EXPECT_EQ(open_settings(app).error(), "cannot show");
  EXPECT_EQ(popup_events().size(), 1u);

  platform::FakeShell bare(platform::FakeShellOptions{.windows = {"main"}});
  App other(platform::AppHandle(os::AppDirs::rooted_at(dir.path()), bare), clock, tasks);
  EXPECT_EQ(open_settings(other).error(), "settings window not found");
}

}  // namespace
}  // namespace talvex::shell
