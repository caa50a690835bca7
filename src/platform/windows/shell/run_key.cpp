#include "platform/windows/shell/run_key.hpp"

#include <windows.h>

#include <vector>

#include "os/windows/os_error.hpp"

namespace talvex::platform::windows {

using os::windows_sys::os_reason;

std::wstring run_value_text(std::wstring_view program) {
  std::wstring text = L"\"";
  text += program;
  text += L"\"";
  return text;
}

Result<std::wstring> running_program() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return fail(os::windows_sys::last_error_reason());
    if (n < path.size()) return std::wstring(path.data(), n);
    path.resize(path.size() * 2);
  }
}

Result<bool> run_value_matches(std::wstring_view name, std::wstring_view text) {
  const std::wstring value_name(name);
  DWORD size = 0;
  LSTATUS s = ::RegGetValueW(HKEY_CURRENT_USER, RUN_KEY.data(), value_name.c_str(), RRF_RT_REG_SZ, nullptr,
                             nullptr, &size);
  if (s == ERROR_FILE_NOT_FOUND) return false;
  // A value of another type is not ours.
  if (s == ERROR_UNSUPPORTED_TYPE) return false;
  if (s != ERROR_SUCCESS) return fail(os_reason(DWORD(s)));
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1);
  size = DWORD(data.size() * sizeof(wchar_t));
  s = ::RegGetValueW(HKEY_CURRENT_USER, RUN_KEY.data(), value_name.c_str(), RRF_RT_REG_SZ, nullptr, data.data(),
                     &size);
  if (s == ERROR_FILE_NOT_FOUND) return false;
  if (s != ERROR_SUCCESS) return fail(os_reason(DWORD(s)));
  const std::wstring stored(data.data());
  return ::CompareStringOrdinal(stored.data(), int(stored.size()), text.data(), int(text.size()), TRUE) == CSTR_EQUAL;
}

Status write_run_value(std::wstring_view name, std::wstring_view text) {
  const std::wstring value_name(name);
  const std::wstring data(text);
  const LSTATUS s = ::RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY.data(), value_name.c_str(), REG_SZ, data.c_str(),
                                      DWORD((data.size() + 1) * sizeof(wchar_t)));
  if (s != ERROR_SUCCESS) return fail(os_reason(DWORD(s)));
  return {};
}

Status delete_run_value(std::wstring_view name) {
  const std::wstring value_name(name);
  const LSTATUS s = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY.data(), value_name.c_str());
  if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) return fail(os_reason(DWORD(s)));
  return {};
}

}  // namespace talvex::platform::windows
