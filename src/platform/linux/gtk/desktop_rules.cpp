#include "platform/linux/gtk/desktop_rules.hpp"

#include <cstdlib>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace talvex::platform::gtk {
namespace {

// X key symbols (X11/keysymdef.h values) of the named keys.
const std::map<std::string_view, unsigned, std::less<>>& named_keys() {
  static const std::map<std::string_view, unsigned, std::less<>> keys = {
      {"Space", 0x20},       {"Enter", 0xff0d},     {"Escape", 0xff1b},   {"Tab", 0xff09},
      {"Backspace", 0xff08}, {"Delete", 0xffff},    {"Insert", 0xff63},   {"Home", 0xff50},
      {"End", 0xff57},       {"PageUp", 0xff55},    {"PageDown", 0xff56}, {"ArrowLeft", 0xff51},
      {"ArrowUp", 0xff52},   {"ArrowRight", 0xff53}, {"ArrowDown", 0xff54}, {"Minus", 0x2d},
      {"Equal", 0x3d},       {"Comma", 0x2c},       {"Period", 0x2e},     {"Slash", 0x2f},
      {"Semicolon", 0x3b},   {"Quote", 0x27},       {"BracketLeft", 0x5b}, {"BracketRight", 0x5d},
      {"Backslash", 0x5c},   {"Backquote", 0x60},   {"PrintScreen", 0xff61}, {"Pause", 0xff13},
      {"Numpad0", 0xffb0},   {"Numpad1", 0xffb1},   {"Numpad2", 0xffb2},  {"Numpad3", 0xffb3},
      {"Numpad4", 0xffb4},   {"Numpad5", 0xffb5},   {"Numpad6", 0xffb6},  {"Numpad7", 0xffb7},
      {"Numpad8", 0xffb8},   {"Numpad9", 0xffb9},
  };
  return keys;
}

}  // namespace

std::optional<unsigned> keysym_for_code(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return unsigned(code[3] - 'A' + 'a');
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return unsigned(code[5]);
  }
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24 && code[1] != '0') return 0xffbeu + unsigned(n - 1);
    return std::nullopt;
  }
  const auto it = named_keys().find(code);
  if (it != named_keys().end()) return it->second;
  return std::nullopt;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
  return platform::parse_accelerator(text, [](std::string_view key) -> std::optional<unsigned> {
    if (std::optional<unsigned> keysym = keysym_for_code(key)) return keysym;
    // One printable character ("Q", "5", ","), as menus write keys; its X
    // key symbol is its code (letters in lower case).
    if (key.size() == 1 && key[0] > ' ' && key[0] < 0x7f) {
      return key[0] >= 'A' && key[0] <= 'Z' ? unsigned(key[0] - 'A' + 'a') : unsigned(key[0]);
    }
    return std::nullopt;
  });
}

Result<std::filesystem::path> autostart_entry_path() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return fail("unknown path");
  }
  return base / "autostart" / "com.talvex.app.desktop";
}

std::string autostart_entry(std::string_view name, const std::filesystem::path& program) {
  // The Exec key's quoting: the path in double quotes, with `"`, `` ` ``, `$`
  // and `\` escaped, and `%` doubled (field codes).
  std::string exec = "\"";
  // Each quoting backslash is itself written escaped, as string values are.
  for (char c : program.string()) {
    if (c == '\n' || c == '\r') continue;
    if (c == '"' || c == '`' || c == '$') {
      exec += "\\\\";
      exec += c;
    } else if (c == '\\') {
      exec += "\\\\\\\\";
    } else if (c == '%') {
      exec += "%%";
    } else {
      exec += c;
    }
  }
  exec += '"';
  return fmt::format(
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName={}\nExec={}\nTerminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      name, exec);
}

}  // namespace talvex::platform::gtk
