#pragma once
// Key names to Windows virtual keys: the hotkeys' KeyboardEvent codes, the
// menu accelerators' keys, and how an accelerator is shown in a menu.

#include <optional>
#include <string>
#include <string_view>

#include "os/result.hpp"

namespace talvex::platform::windows {

// The virtual key of a KeyboardEvent code ("KeyA", "F9", "NumpadAdd"); none
// for a name Windows has no virtual key for ("Fn", "F25").
std::optional<unsigned> virtual_key_for_code(std::string_view code);

// RegisterHotKey's MOD_* bits of our modifier bits, with MOD_NOREPEAT: a
// held combination reports one press.
unsigned hotkey_modifiers(unsigned modifiers);

// An accelerator's key: a KeyboardEvent code, or one printable character as
// menus write keys ("Q", ",").
std::optional<unsigned> accelerator_key(std::string_view key);

// The accelerator as a Windows menu shows it after the item's text:
// "Ctrl+Alt+A", "Ctrl+,", "Shift+Win+F9". Fails as the parser does.
Result<std::string> accelerator_label(std::string_view accelerator);

}  // namespace talvex::platform::windows
