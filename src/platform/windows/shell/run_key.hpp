#pragma once
// Start at login: a value under the current user's Run key that holds the
// program's quoted path and nothing else.

#include <string>
#include <string_view>

#include "os/result.hpp"

namespace talvex::platform::windows {

inline constexpr std::wstring_view RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value's text for `program`: its path in double quotes, no arguments.
std::wstring run_value_text(std::wstring_view program);

// The full path of the running program.
Result<std::wstring> running_program();

// Whether the value `name` holds `text` (letter case aside, as paths are
// compared on Windows); false when it is absent or holds another program.
Result<bool> run_value_matches(std::wstring_view name, std::wstring_view text);
Status write_run_value(std::wstring_view name, std::wstring_view text);
// Success when it is gone, also when it was never there.
Status delete_run_value(std::wstring_view name);

}  // namespace talvex::platform::windows
