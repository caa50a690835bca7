#include "shell/hotkeys.hpp"

#include <set>

#include <gmock/gmock.h>

#include "shell/dispatcher.hpp"
#include "shell/startup.hpp"
#include "shell_fixture.hpp"

namespace talvex::shell {
namespace {

using namespace testing;
using platform::ShellOp;

TEST(HotkeyNames, TheFullTableAndTheThreeOlderNames) {
  std::set<std::string_view> names(key_names().begin(), key_names().end());
  EXPECT_EQ(names.size(), 215u);
  for (std::string_view n : {"KeyA", "KeyZ", "Digit0", "F35", "NumpadParenRight", "IntlYen",
                             "ZoomToggle", "Unidentified", "Super", "Fn", "Lang5"}) {
    EXPECT_TRUE(names.contains(n)) << n;
  }
  EXPECT_EQ(key_for_name("OSLeft"), "MetaLeft");
  EXPECT_EQ(key_for_name("OSRight"), "MetaRight");
  EXPECT_EQ(key_for_name("LaunchMediaPlayer"), "MediaSelect");
  for (std::string_view n : {"keya", "F36", "Key", "", "KeyA ", "OSLEFT"}) {
    EXPECT_FALSE(key_for_name(n).has_value()) << n;
  }
}

TEST(ParseHotkey, ModifiersThenTheKey) {
  struct Case {
    Hotkey hotkey;
    std::optional<platform::Shortcut> shortcut;
    std::string error;
  } cases[] = {
      {{{"ctrl", "alt"}, "KeyA"}, CTRL_ALT_A, ""},
      {{{"alt", "ctrl", "alt"}, "KeyA"}, CTRL_ALT_A, ""},
      {{{"shift", "super"}, "F9"}, shortcut(SHIFT | SUPER, "F9"), ""},
      {{{}, "F9"}, shortcut(0, "F9"), ""},
      {{{"ctrl"}, "OSLeft"}, shortcut(CTRL, "MetaLeft"), ""},
      {{{"Ctrl"}, "KeyA"}, std::nullopt, "unknown modifier: Ctrl"},
      {{{"ctrl"}, "keya"}, std::nullopt, "unknown key: keya"},
      {{{"ctrl", "meta"}, "nokey"}, std::nullopt, "unknown modifier: meta"},
      {{{}, ""}, std::nullopt, "unknown key: "},
  };
  for (const Case& c : cases) {
    Result<platform::Shortcut> r = parse_hotkey(c.hotkey);
    if (c.shortcut) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, *c.shortcut);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_EQ(hotkey_of(shortcut(SUPER | SHIFT | ALT | CTRL, "KeyQ")),
            (Hotkey{{"ctrl", "alt", "shift", "super"}, "KeyQ"}));
}

class RebindTest : public ShellTest {
 protected:
  RebindTest() {
    add_states();
    EXPECT_TRUE(shell.register_shortcut(CTRL_ALT_A));
    EXPECT_TRUE(shell.register_shortcut(ALT_R));
    shell.clear_calls();
  }
};

TEST_F(RebindTest, RegistersTheNewBeforeLettingGoOfTheOld) {
  ASSERT_TRUE(rebind_hotkey(app, {{"shift", "super"}, "F9"}));
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"register_shortcut Shift+Super+F9",
                                                     "unregister_shortcut Control+Alt+KeyA"}));
  EXPECT_EQ(app.states.hotkeys->get(HotkeySlot::popup), shortcut(SHIFT | SUPER, "F9"));
  EXPECT_EQ(app.states.hotkeys->get(HotkeySlot::reminder), ALT_R);
}

TEST_F(RebindTest, SameShortcutInAnotherSpellingTouchesNothing) {
  EXPECT_TRUE(rebind_hotkey(app, {{"alt", "ctrl", "alt"}, "KeyA"}));
  EXPECT_TRUE(rebind_reminder_hotkey(app, {{"alt"}, "KeyR"}));
  EXPECT_TRUE(shell.calls().empty());
}

TEST_F(RebindTest, RefusedShortcutRollsBackToTheOldOne) {
  shell.take_shortcut(shortcut(CTRL, "KeyK"));
  Status s = rebind_reminder_hotkey(app, {{"ctrl"}, "KeyK"});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "that shortcut is unavailable (already in use)");
  EXPECT_EQ(app.states.hotkeys->get(HotkeySlot::reminder), ALT_R);
  EXPECT_TRUE(shell.calls_of(ShellOp::unregister_shortcut).empty());
  // The old shortcut is still registered.
  EXPECT_EQ(shell.registered_shortcuts(), (std::vector<platform::Shortcut>{CTRL_ALT_A, ALT_R}));
}

// One shortcut cannot be both hotkeys: the other slot's is refused before
// anything is registered, so neither slot loses its registration.
TEST_F(RebindTest, TheOtherSlotsShortcutIsRefusedBeforeRegistering) {
  EXPECT_EQ(rebind_reminder_hotkey(app, {{"alt", "ctrl"}, "KeyA"}).error(), platform::SHORTCUT_IN_USE);
  EXPECT_EQ(rebind_hotkey(app, {{"alt"}, "KeyR"}).error(), platform::SHORTCUT_IN_USE);
  EXPECT_TRUE(shell.calls().empty());
  EXPECT_EQ(app.states.hotkeys->get(HotkeySlot::popup), CTRL_ALT_A);
  EXPECT_EQ(app.states.hotkeys->get(HotkeySlot::reminder), ALT_R);
  EXPECT_EQ(shell.registered_shortcuts(), (std::vector<platform::Shortcut>{CTRL_ALT_A, ALT_R}));
}

TEST_F(RebindTest, ParseErrorsMissingAndPoisonedState) {
  EXPECT_EQ(rebind_hotkey(app, {{"Ctrl"}, "KeyA"}).error(), "unknown modifier: Ctrl");
  EXPECT_EQ(rebind_hotkey(app, {{"ctrl"}, "keya"}).error(), "unknown key: keya");
  EXPECT_TRUE(shell.calls().empty());

  EXPECT_THROW(app.states.hotkeys->locked([](platform::Shortcut&, platform::Shortcut&) -> int {
    throw std::runtime_error("holder failed");
  }),
               std::runtime_error);
  EXPECT_EQ(rebind_hotkey(app, {{"ctrl"}, "KeyB"}).error(), "hotkey state poisoned");
  EXPECT_TRUE(shell.calls().empty());

  app.states.hotkeys.reset();
  EXPECT_EQ(rebind_hotkey(app, {{"ctrl"}, "KeyB"}).error(), "hotkey state missing");
}

// A restarted program starts while the old process still holds its
// hotkeys: registration keeps trying for a few seconds before it gives up.
TEST_F(RebindTest, RegistrationRetriesWhileTheOldProcessLetsGo) {
  const platform::Shortcut key = shortcut(CTRL, "KeyJ");
  shell.inject_failure(ShellOp::register_shortcut, std::string(platform::SHORTCUT_IN_USE),
                       std::string("Control+KeyJ"), 0, 3);
  EXPECT_TRUE(register_with_retry(shell, clock, key));
  EXPECT_EQ(shell.calls_of(ShellOp::register_shortcut).size(), 4u);
  EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(750));

  shell.take_shortcut(shortcut(CTRL, "KeyL"));
  Status s = register_with_retry(shell, clock, shortcut(CTRL, "KeyL"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), platform::SHORTCUT_IN_USE);
  EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(750) + std::chrono::seconds(5));
}

class HandlerTest : public ShellTest {
 protected:
  HandlerTest() {
    add_states();
    shell.set_shortcut_handler([this](const platform::Shortcut& s, platform::ShortcutState st) {
      handle_global_shortcut(app, s, st);
    });
    EXPECT_TRUE(shell.register_shortcut(CTRL_ALT_A));
    EXPECT_TRUE(shell.register_shortcut(ALT_R));
  }
  std::vector<platform::Delivery> popup_events() {
    std::vector<platform::Delivery> out;
    for (const platform::Delivery& d : shell.deliveries("main")) {
      if (d.event == "popup-shown") out.push_back(d);
    }
    return out;
  }
};

TEST_F(HandlerTest, PopupPressesToggleAndReleasesDoNothing) {
  write_config(onboarded());
  EXPECT_TRUE(shell.release_shortcut(CTRL_ALT_A));
  EXPECT_FALSE(shell.window("main")->visible);
  shell.press_shortcut(CTRL_ALT_A);
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_TRUE(shell.window("main")->focused);
  EXPECT_EQ(popup_events(), (std::vector<platform::Delivery>{{"popup-shown", R"({"trigger":"hotkey"})"}}));
  shell.press_shortcut(CTRL_ALT_A);
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_EQ(popup_events().size(), 1u);
}

// On X the popup hotkey's key grab makes the popup's page see a loss of
// focus, and on a busy machine the page's hide on it is done before the
// press is handled: that press's hide has come first, and the press leaves
// the popup hidden and changes nothing else. A press while the popup was
// hidden, or after a real loss of focus, still shows it.
TEST_F(HandlerTest, APopupPressWhoseHideThePageDidFirstLeavesThePopupHidden) {
  write_config(onboarded());
  shell.press_shortcut(CTRL_ALT_A);
  ASSERT_TRUE(shell.window("main")->focused);
  app.states.detected->replace("zalo");
  shell.press_shortcut(CTRL_ALT_A, [&] { EXPECT_TRUE(shell.hide("main")); });
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_EQ(popup_events().size(), 1u);
  EXPECT_EQ(app.states.detected->take(), std::string("zalo"));

  // Hidden before the press (by Escape, say): the press shows it.
  shell.press_shortcut(CTRL_ALT_A);
  EXPECT_TRUE(shell.window("main")->focused);
  EXPECT_EQ(popup_events().size(), 2u);
  // The focus went elsewhere and the page's hide came during the press.
  shell.press_shortcut(CTRL_ALT_A, [&] {
    shell.focus_elsewhere();
    EXPECT_TRUE(shell.hide("main"));
  });
  EXPECT_TRUE(shell.window("main")->focused);
  EXPECT_EQ(popup_events().size(), 3u);
}

TEST_F(HandlerTest, ReminderPressBeforeOnboardingShowsThePopup) {
  shell.press_shortcut(ALT_R);
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_FALSE(shell.window("reminder")->visible);
  EXPECT_EQ(popup_events(), (std::vector<platform::Delivery>{{"popup-shown", R"({"trigger":"system"})"}}));

  // Once onboarded it asks the reminders for their window.
  write_config(onboarded());
  int opened = 0;
  app.reminders.open_reminder = [&](App&) -> Status {
    ++opened;
    return {};
  };
  shell.press_shortcut(ALT_R);
  EXPECT_EQ(opened, 1);
}

TEST_F(HandlerTest, PoisonedBindingsIgnorePresses) {
  EXPECT_THROW(app.states.hotkeys->locked([](platform::Shortcut&, platform::Shortcut&) -> int {
    throw std::runtime_error("holder failed");
  }),
               std::runtime_error);
  shell.press_shortcut(CTRL_ALT_A);
  EXPECT_FALSE(shell.window("main")->visible);
}

}  // namespace
}  // namespace talvex::shell
