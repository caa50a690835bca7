#include "platform/windows/shell/tray_texts.hpp"

#include "os/windows/os_error.hpp"

namespace talvex::platform::windows {

std::wstring fit_utf16(std::string_view text, std::size_t capacity) {
  std::wstring wide = os::windows_sys::to_wide(text);
  if (capacity == 0) return {};
  if (wide.size() < capacity) return wide;
  std::size_t keep = capacity - 1;
  // A high surrogate left at the end would stand alone.
  if (keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
  wide.resize(keep);
  return wide;
}

std::wstring menu_item_string(std::string_view text, std::string_view accelerator_label) {
  std::wstring out;
  for (wchar_t c : os::windows_sys::to_wide(text)) {
    if (c == L'&') out += L'&';
    out += c;
  }
  if (!accelerator_label.empty()) out += L'\t' + os::windows_sys::to_wide(accelerator_label);
  return out;
}

}  // namespace talvex::platform::windows
