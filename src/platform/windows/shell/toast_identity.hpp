#pragma once
// Windows shows the toasts of a program that is not installed as a package
// only for an application identifier it knows: one carried by a Start-menu
// shortcut to the program. The shortcut is written once, when missing.

#include <string>
#include <string_view>

#include "os/result.hpp"

namespace talvex::platform::windows {

// The shortcut's file for `name` in `folder`.
std::wstring toast_shortcut_path(std::wstring_view folder, std::wstring_view name);

// The current user's Start-menu programs folder.
Result<std::wstring> start_menu_programs();

// Writes the shortcut to `program` carrying `app_id` at `shortcut` unless a
// file is there already; the platform's text on failure. COM must be
// initialised on the calling thread.
Status ensure_toast_shortcut(const std::wstring& shortcut, const std::wstring& program, std::wstring_view app_id);
// The same for the running program, named `name` in the Start menu.
Status ensure_program_toast_shortcut(std::wstring_view name, std::wstring_view app_id);

}  // namespace talvex::platform::windows
