#pragma once
// The system's wording of a Windows error code (FormatMessageW), as UTF-8,
// and the UTF-8/UTF-16 conversions the Windows layers share.

#include <cstdint>
#include <string>
#include <string_view>

namespace talvex::os::windows_sys {

// The message of a GetLastError or WSAGetLastError value, trailing line
// break removed; "error N" when the system has no text for it.
std::string os_reason(std::uint32_t code);

// The message of the calling thread's last error.
std::string last_error_reason();

// Ill-formed input becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view wide);

}  // namespace talvex::os::windows_sys
