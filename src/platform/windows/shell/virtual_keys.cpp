#include "platform/windows/shell/virtual_keys.hpp"

#include <windows.h>

#include <map>

#include "platform/shell.hpp"
#include "platform/shell_rules.hpp"

namespace talvex::platform::windows {
namespace {

// The named keys that have a virtual key; the older names give their modern
// name's key.
const std::map<std::string_view, unsigned, std::less<>>& named_keys() {
  static const std::map<std::string_view, unsigned, std::less<>> keys = {
      {"Backquote", VK_OEM_3},
      {"Backslash", VK_OEM_5},
      {"BracketLeft", VK_OEM_4},
      {"BracketRight", VK_OEM_6},
      {"Comma", VK_OEM_COMMA},
      {"Equal", VK_OEM_PLUS},
      {"IntlBackslash", VK_OEM_102},
      {"IntlRo", 0xC1},  // the ABNT C1 key
      {"IntlYen", VK_OEM_5},
      {"Minus", VK_OEM_MINUS},
      {"Period", VK_OEM_PERIOD},
      {"Quote", VK_OEM_7},
      {"Semicolon", VK_OEM_1},
      {"Slash", VK_OEM_2},
      {"AltLeft", VK_LMENU},
      {"AltRight", VK_RMENU},
      {"Backspace", VK_BACK},
      {"CapsLock", VK_CAPITAL},
      {"ContextMenu", VK_APPS},
      {"ControlLeft", VK_LCONTROL},
      {"ControlRight", VK_RCONTROL},
      {"Enter", VK_RETURN},
      {"MetaLeft", VK_LWIN},
      {"MetaRight", VK_RWIN},
      {"OSLeft", VK_LWIN},
      {"OSRight", VK_RWIN},
      {"ShiftLeft", VK_LSHIFT},
      {"ShiftRight", VK_RSHIFT},
      {"Space", VK_SPACE},
      {"Tab", VK_TAB},
      {"Convert", VK_CONVERT},
      {"KanaMode", VK_KANA},
      {"Lang1", VK_HANGUL},
      {"Lang2", VK_HANJA},
      {"NonConvert", VK_NONCONVERT},
      {"Delete", VK_DELETE},
      {"End", VK_END},
      {"Help", VK_HELP},
      {"Home", VK_HOME},
      {"Insert", VK_INSERT},
      {"PageDown", VK_NEXT},
      {"PageUp", VK_PRIOR},
      {"ArrowDown", VK_DOWN},
      {"ArrowLeft", VK_LEFT},
      {"ArrowRight", VK_RIGHT},
      {"ArrowUp", VK_UP},
      {"NumLock", VK_NUMLOCK},
      {"NumpadAdd", VK_ADD},
      {"NumpadClear", VK_CLEAR},
      {"NumpadComma", VK_SEPARATOR},
      {"NumpadDecimal", VK_DECIMAL},
      {"NumpadDivide", VK_DIVIDE},
      // Windows tells the keypad's Enter from the main one only by a flag
      // that hotkeys do not see.
      {"NumpadEnter", VK_RETURN},
      {"NumpadEqual", VK_OEM_NEC_EQUAL},
      {"NumpadMultiply", VK_MULTIPLY},
      {"NumpadSubtract", VK_SUBTRACT},
      {"Escape", VK_ESCAPE},
      {"PrintScreen", VK_SNAPSHOT},
      {"ScrollLock", VK_SCROLL},
      {"Pause", VK_PAUSE},
      {"BrowserBack", VK_BROWSER_BACK},
      {"BrowserFavorites", VK_BROWSER_FAVORITES},
      {"BrowserForward", VK_BROWSER_FORWARD},
      {"BrowserHome", VK_BROWSER_HOME},
      {"BrowserRefresh", VK_BROWSER_REFRESH},
      {"BrowserSearch", VK_BROWSER_SEARCH},
      {"BrowserStop", VK_BROWSER_STOP},
      {"LaunchApp1", VK_LAUNCH_APP1},
      {"LaunchApp2", VK_LAUNCH_APP2},
      {"LaunchMail", VK_LAUNCH_MAIL},
      {"LaunchMediaPlayer", VK_LAUNCH_MEDIA_SELECT},
      {"MediaPlayPause", VK_MEDIA_PLAY_PAUSE},
      {"MediaSelect", VK_LAUNCH_MEDIA_SELECT},
      {"MediaStop", VK_MEDIA_STOP},
      {"MediaTrackNext", VK_MEDIA_NEXT_TRACK},
      {"MediaTrackPrevious", VK_MEDIA_PREV_TRACK},
      {"Sleep", VK_SLEEP},
      {"AudioVolumeDown", VK_VOLUME_DOWN},
      {"AudioVolumeMute", VK_VOLUME_MUTE},
      {"AudioVolumeUp", VK_VOLUME_UP},
      {"Select", VK_SELECT},
      {"MediaPlay", VK_PLAY},
      {"ZoomToggle", VK_ZOOM},
  };
  return keys;
}

// Punctuation as menus write it, on the US layout's keys.
std::optional<unsigned> punctuation_key(char c) {
  switch (c) {
    case ',': return VK_OEM_COMMA;
    case '.': return VK_OEM_PERIOD;
    case '-': return VK_OEM_MINUS;
    case '=': return VK_OEM_PLUS;
    case ';': return VK_OEM_1;
    case '/': return VK_OEM_2;
    case '`': return VK_OEM_3;
    case '[': return VK_OEM_4;
    case '\\': return VK_OEM_5;
    case ']': return VK_OEM_6;
    case '\'': return VK_OEM_7;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<unsigned> virtual_key_for_code(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') return unsigned(code[3]);
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return unsigned(code[5]);
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') {
    return unsigned(VK_NUMPAD0 + (code[6] - '0'));
  }
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && code[1] != '0') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // F25 to F35 exist as names only.
    if (n >= 1 && n <= 24) return unsigned(VK_F1 + n - 1);
    return std::nullopt;
  }
  const auto it = named_keys().find(code);
  if (it != named_keys().end()) return it->second;
  return std::nullopt;
}

unsigned hotkey_modifiers(unsigned modifiers) {
  unsigned mods = MOD_NOREPEAT;
  if (modifiers & static_cast<unsigned>(Modifier::alt)) mods |= MOD_ALT;
  if (modifiers & static_cast<unsigned>(Modifier::control)) mods |= MOD_CONTROL;
  if (modifiers & static_cast<unsigned>(Modifier::shift)) mods |= MOD_SHIFT;
  if (modifiers & static_cast<unsigned>(Modifier::super)) mods |= MOD_WIN;
  return mods;
}

std::optional<unsigned> accelerator_key(std::string_view key) {
  if (std::optional<unsigned> vk = virtual_key_for_code(key)) return vk;
  if (key.size() != 1) return std::nullopt;
  const char c = key[0];
  if (c >= 'a' && c <= 'z') return unsigned(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return unsigned(c);
  return punctuation_key(c);
}

Result<std::string> accelerator_label(std::string_view accelerator) {
  Result<Accelerator> parsed = parse_accelerator(accelerator, accelerator_key);
  if (!parsed) return fail(std::move(parsed).error());
  std::string label;
  if (parsed->modifiers & static_cast<unsigned>(Modifier::control)) label += "Ctrl+";
  if (parsed->modifiers & static_cast<unsigned>(Modifier::alt)) label += "Alt+";
  if (parsed->modifiers & static_cast<unsigned>(Modifier::shift)) label += "Shift+";
  if (parsed->modifiers & static_cast<unsigned>(Modifier::super)) label += "Win+";
  std::string_view key = accelerator.substr(accelerator.rfind('+') == std::string_view::npos ? 0 : accelerator.rfind('+') + 1);
  if ((key.size() == 4 && key.starts_with("Key")) || (key.size() == 6 && key.starts_with("Digit"))) {
    key = key.substr(key.size() - 1);
  }
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    label += char(key[0] - 'a' + 'A');
  } else {
    label += key;
  }
  return label;
}

}  // namespace talvex::platform::windows
