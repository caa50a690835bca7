#include "platform/windows/shell/com_support.hpp"

#include <fmt/format.h>

#include <string_view>

#include "os/windows/os_error.hpp"

namespace talvex::platform::windows {

std::string hresult_text(HRESULT hr) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return fmt::format("HRESULT 0x{:08X}", static_cast<std::uint32_t>(hr));
  std::wstring_view message(text, length);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  std::string reason = os::windows_sys::from_wide(message);
  ::LocalFree(text);
  if (reason.empty()) return fmt::format("HRESULT 0x{:08X}", static_cast<std::uint32_t>(hr));
  return reason;
}

}  // namespace talvex::platform::windows
