// The GTK shell's global hotkeys: the popup's, and one another client
// holds.
#include "gtk/gtk_shell_fixture.hpp"

#include <atomic>

#include "gtk/x_keyboard.hpp"
#include "shell/hotkeys.hpp"

namespace talvex::gtk_test {
namespace {

TEST_F(GtkShellTest, PopupHotkeyShowsThePopupWherePlacedAndThePageHearsIt) {
  EXPECT_EQ(script("main", R"JS(
    window.__popupShown = [];
    await window.__TALVEX_SHELL__.listen("popup-shown", false, (p) => window.__popupShown.push(JSON.parse(p)));
    return "listening";
  )JS"),
            "listening");
  // No chat app is in front: the popup goes on the cursor's monitor.
  ASSERT_EQ(std::system("xdotool mousemove 300 200"), 0);
  ASSERT_EQ(std::system("xdotool key ctrl+alt+a"), 0);
  ASSERT_TRUE(eventually([&] { return program->visible("main"); }));
  ASSERT_TRUE(eventually([&] { return script("main", "return String(window.__popupShown.length)") == "1"; }));
  EXPECT_EQ(script("main", "return JSON.stringify(window.__popupShown)"), R"([{"trigger":"hotkey"}])");

  Result<std::vector<platform::Monitor>> monitors = program->on_main([&] { return shell().monitors(); });
  Result<platform::CursorPosition> cursor = program->on_main([&] { return shell().cursor_position(); });
  ASSERT_TRUE(monitors && cursor);
  std::optional<platform::PhysicalPosition> expected = shell::popup_position(*monitors, cursor->x, cursor->y);
  ASSERT_TRUE(expected);
  EXPECT_TRUE(eventually([&] { return program->position("main") == expected; }))
      << "at " << program->position("main").value_or(platform::PhysicalPosition{}).x << ","
      << program->position("main").value_or(platform::PhysicalPosition{}).y << ", placed at " << expected->x << ","
      << expected->y;

  // The picture of the popup, kept in the build folder.
  const std::string picture = std::string(TALVEX_ARTEFACT_DIR) + "/gtk-popup.png";
  EXPECT_EQ(std::system(("import -window root " + picture + " >/dev/null 2>&1").c_str()), 0);
  std::printf("popup screenshot: %s\n", picture.c_str());

  // Shown with the focus, so the next press hides it.
  ASSERT_TRUE(eventually([&] { return program->on_main([&] { return shell().is_focused("main"); }).ok() &&
                                      *program->on_main([&] { return shell().is_focused("main"); }); }));
  ASSERT_EQ(std::system("xdotool key ctrl+alt+a"), 0);
  EXPECT_TRUE(eventually([&] { return !program->visible("main"); }));
}

// The popup hides on Escape's press, before the page has answered for the
// key: every showing after such a hide still takes its first key, so one
// Escape hides it again each time.
TEST_F(GtkShellTest, EveryShowingHidesAtItsFirstEscape) {
  const auto focused = [&] {
    Result<bool> f = program->on_main([&] { return shell().is_focused("main"); });
    return f && *f;
  };
  for (int showing = 1; showing <= 3; ++showing) {
    ASSERT_FALSE(program->visible("main"));
    ASSERT_EQ(std::system("xdotool key ctrl+alt+a"), 0);
    // Shown with the focus, the page's document holding it.
    ASSERT_TRUE(eventually([&] {
      return program->visible("main") && focused() && script("main", "return String(document.hasFocus())") == "true";
    })) << "showing " << showing;
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    const bool hidden = eventually([&] { return !program->visible("main"); });
    if (!hidden) (void)program->on_main([&] { return shell().hide("main"); });
    ASSERT_TRUE(hidden) << "showing " << showing << " kept its first Escape from the page";
    // The page has seen its focus go (and the hide it asks for then has
    // been done), so that it hides no later showing.
    ASSERT_TRUE(eventually([&] { return script("main", "return String(document.hasFocus())") == "false"; }));
  }
}

// The popup hotkey's key grab makes the focused popup's page see a loss of
// focus, and on a busy machine the page's hide on it is done before the
// shell reads the press. Here the press is made and the page's hide done in
// one turn of the main loop, before it reads the press: the press, handled
// after, leaves the popup hidden.
TEST_F(GtkShellTest, AHidingPressReadAfterThePagesHideLeavesThePopupHidden) {
  XKeyboard keyboard;
  ASSERT_TRUE(keyboard.ok()) << "no XTest on the X server";
  ASSERT_FALSE(program->visible("main"));
  ASSERT_EQ(std::system("xdotool key ctrl+alt+a"), 0);
  ASSERT_TRUE(eventually([&] {
    Result<bool> f = program->on_main([&] { return shell().is_focused("main"); });
    return program->visible("main") && f && *f;
  }));
  // The program's handler, its presses counted until the case ends.
  std::atomic<int> presses{0};
  ASSERT_TRUE(program->on_main([&] {
    shell().set_shortcut_handler([&presses](const platform::Shortcut& s, platform::ShortcutState state) {
      if (state == platform::ShortcutState::pressed) ++presses;
      shell::handle_global_shortcut(*program->app, s, state);
    });
    return true;
  }));
  bool held = false;
  const AtEnd restored{[&] {
    if (held) (void)keyboard.release({"Control_L", "Alt_L", "a"});
    (void)program->on_main([&] {
      shell().set_shortcut_handler([](const platform::Shortcut& s, platform::ShortcutState state) {
        shell::handle_global_shortcut(*program->app, s, state);
      });
      return shell().hide("main");
    });
  }};

  Status hidden = program->on_main([&] {
    held = keyboard.press({"Control_L", "Alt_L", "a"});
    if (!held) return Status(fail("XTest sent no keys"));
    return shell().hide("main");
  });
  ASSERT_TRUE(hidden) << hidden.error();
  held = !keyboard.release({"Control_L", "Alt_L", "a"});
  ASSERT_FALSE(held);
  ASSERT_TRUE(eventually([&] { return presses == 1; })) << "the press never reached the handler";
  EXPECT_FALSE(program->visible("main")) << "the press showed the popup its page had hidden";
}

TEST_F(GtkShellTest, ASecondInstanceGetsItsHotkeyRefusedAsInUse) {
  // Another program on the display holds Ctrl+Alt+F7.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const int keycode = XKeysymToKeycode(other, 0xffc4 /* F7 */);
  XGrabKey(other, keycode, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  const platform::Shortcut taken{static_cast<unsigned>(platform::Modifier::control) |
                                     static_cast<unsigned>(platform::Modifier::alt),
                                 "F7"};
  Status refused = program->on_main([&] { return shell().register_shortcut(taken); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "that shortcut is unavailable (already in use)");
  XCloseDisplay(other);
  // Once the other lets go, the combination is ours, and a second claim of
  // our own is refused the same way.
  Status ours = program->on_main([&] { return shell().register_shortcut(taken); });
  EXPECT_TRUE(ours) << ours.error();
  Status again = program->on_main([&] { return shell().register_shortcut(taken); });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "that shortcut is unavailable (already in use)");
  EXPECT_TRUE(program->on_main([&] { return shell().unregister_shortcut(taken); }));

  // And the program's own popup hotkey is closed to every other client of
  // the display (here a copy that does not meet this one's instance lock).
  const std::string second =
      run_command(program->elsewhere() + "'" + TALVEX_PROBE_PROGRAM + "' --grab-popup-hotkey 2>&1");
  EXPECT_EQ(second, "that shortcut is unavailable (already in use)\n");
}

}  // namespace
}  // namespace talvex::gtk_test
