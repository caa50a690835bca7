// The Win32 shell's pure pieces: key names to virtual keys, accelerators as
// menus show them, the notification area's buffers, the Run value's text.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/shell.hpp"
#include "platform/windows/shell/instance_mutex.hpp"
#include "platform/windows/shell/run_key.hpp"
#include "platform/windows/shell/tray_texts.hpp"
#include "platform/windows/shell/virtual_keys.hpp"
#include "os/windows/os_error.hpp"

namespace talvex::platform::windows {
namespace {

TEST(Win32KeysTest, KeyNamesBecomeVirtualKeys) {
  struct Case {
    std::string_view code;
    std::optional<unsigned> vk;
  } cases[] = {
      {"KeyA", 'A'},           {"KeyZ", 'Z'},
      {"Digit0", '0'},         {"Digit9", '9'},
      {"F1", VK_F1},           {"F12", VK_F12},
      {"F24", VK_F24},         {"Numpad0", VK_NUMPAD0},
      {"Numpad9", VK_NUMPAD9}, {"NumpadAdd", VK_ADD},
      {"Space", VK_SPACE},     {"Enter", VK_RETURN},
      {"ArrowUp", VK_UP},      {"PageDown", VK_NEXT},
      {"Comma", VK_OEM_COMMA}, {"Backquote", VK_OEM_3},
      {"PrintScreen", VK_SNAPSHOT}, {"MediaPlayPause", VK_MEDIA_PLAY_PAUSE},
      {"AudioVolumeMute", VK_VOLUME_MUTE}, {"ContextMenu", VK_APPS},
      // The older names give their modern name's key.
      {"OSLeft", VK_LWIN},     {"MetaLeft", VK_LWIN},
      {"OSRight", VK_RWIN},    {"LaunchMediaPlayer", VK_LAUNCH_MEDIA_SELECT},
      // Names Windows has no virtual key for, and names that are none.
      {"F25", std::nullopt},   {"F35", std::nullopt},
      {"Fn", std::nullopt},    {"Hyper", std::nullopt},
      {"F0", std::nullopt},    {"F01", std::nullopt},
      {"keya", std::nullopt},  {"KeyAA", std::nullopt},
      {"Numpad10", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(virtual_key_for_code(c.code), c.vk) << c.code;
}

TEST(Win32KeysTest, HotkeyModifiersNeverRepeat) {
  const unsigned ctrl = static_cast<unsigned>(Modifier::control);
  const unsigned alt = static_cast<unsigned>(Modifier::alt);
  const unsigned shift = static_cast<unsigned>(Modifier::shift);
  const unsigned super = static_cast<unsigned>(Modifier::super);
  EXPECT_EQ(hotkey_modifiers(0), unsigned(MOD_NOREPEAT));
  EXPECT_EQ(hotkey_modifiers(ctrl | alt), unsigned(MOD_CONTROL | MOD_ALT | MOD_NOREPEAT));
  EXPECT_EQ(hotkey_modifiers(shift | super), unsigned(MOD_SHIFT | MOD_WIN | MOD_NOREPEAT));
}

TEST(Win32KeysTest, AcceleratorsAsTheMenuShowsThem) {
  struct Case {
    std::string_view accelerator;
    std::string_view label;
  } cases[] = {
      {"CmdOrCtrl+Q", "Ctrl+Q"},
      {"CmdOrCtrl+,", "Ctrl+,"},
      {"Control+Alt+KeyA", "Ctrl+Alt+A"},
      // Written in the order Windows menus use, whatever the order given.
      {"Alt+Control+KeyA", "Ctrl+Alt+A"},
      {"Shift+Super+F9", "Shift+Win+F9"},
      {"Alt+KeyR", "Alt+R"},
      {"Control+Digit1", "Ctrl+1"},
      {"Control+q", "Ctrl+Q"},
      {"Control+Space", "Ctrl+Space"},
  };
  for (const Case& c : cases) {
    Result<std::string> label = accelerator_label(c.accelerator);
    ASSERT_TRUE(label) << c.accelerator << ": " << label.error();
    EXPECT_EQ(*label, c.label) << c.accelerator;
  }
  EXPECT_EQ(accelerator_key(","), unsigned(VK_OEM_COMMA));
  EXPECT_EQ(accelerator_key("q"), unsigned('Q'));
  EXPECT_EQ(accelerator_label("Hyper+KeyA").error(), "unknown modifier \"Hyper\" in \"Hyper+KeyA\"");
  EXPECT_EQ(accelerator_label("Control+F30").error(), "unknown key \"F30\" in \"Control+F30\"");
  EXPECT_EQ(accelerator_label("Control+~").error(), "unknown key \"~\" in \"Control+~\"");
}

// The tray's longest tooltips: a hotkey of every modifier and the longest
// key name, and the reminder count at its largest.
TEST(Win32TrayTextsTest, TheLongestTooltipsFitWhole) {
  for (std::string_view tooltip : {"Talvex — ⌘⇧⌥⌃NumpadMemorySubtract", "Talvex — 18446744073709551615 reminders"}) {
    const std::wstring fitted = fit_utf16(tooltip, TOOLTIP_CAPACITY);
    EXPECT_LT(fitted.size(), TOOLTIP_CAPACITY) << tooltip;
    EXPECT_EQ(fitted, os::windows_sys::to_wide(tooltip)) << tooltip;
  }
}

TEST(Win32TrayTextsTest, LongTextsAreCutToLeaveTheTerminator) {
  EXPECT_EQ(fit_utf16(std::string(200, 'x'), TOOLTIP_CAPACITY), std::wstring(127, L'x'));
  EXPECT_EQ(fit_utf16(std::string(127, 'x'), TOOLTIP_CAPACITY), std::wstring(127, L'x'));
  // A pair that would straddle the end goes whole.
  const std::string with_pair = std::string(126, 'x') + "🟢";
  EXPECT_EQ(fit_utf16(with_pair, TOOLTIP_CAPACITY), std::wstring(126, L'x'));
  const std::string fits_pair = std::string(125, 'x') + "🟢";
  EXPECT_EQ(fit_utf16(fits_pair, TOOLTIP_CAPACITY).size(), 127u);
  EXPECT_EQ(fit_utf16("Reminder", BALLOON_TITLE_CAPACITY), L"Reminder");
  EXPECT_EQ(fit_utf16(std::string(300, 'b'), BALLOON_TEXT_CAPACITY).size(), 255u);
}

TEST(Win32TrayTextsTest, MenuItemStrings) {
  EXPECT_EQ(menu_item_string("Suggest Reply", "Ctrl+Alt+A"), L"Suggest Reply\tCtrl+Alt+A");
  EXPECT_EQ(menu_item_string("Restart", ""), L"Restart");
  // A model named with "&" shows it, instead of underlining the next letter.
  EXPECT_EQ(menu_item_string("Model: R&D", ""), L"Model: R&&D");
  EXPECT_EQ(menu_item_string("Reminders…", "Alt+R"), L"Reminders\u2026\tAlt+R");
}

TEST(Win32RunKeyTest, TheValueIsTheQuotedPathAlone) {
  EXPECT_EQ(run_value_text(L"C:\\Program Files\\Talvex\\talvex.exe"), L"\"C:\\Program Files\\Talvex\\talvex.exe\"");
  EXPECT_EQ(instance_mutex_name("com.talvex.app"), L"Local\\com.talvex.app");
}

}  // namespace
}  // namespace talvex::platform::windows
