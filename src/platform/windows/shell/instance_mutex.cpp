#include "platform/windows/shell/instance_mutex.hpp"

#include <fmt/format.h>

#include "os/windows/os_error.hpp"

namespace talvex::platform::windows {

std::wstring instance_mutex_name(std::string_view identifier) {
  return L"Local\\" + os::windows_sys::to_wide(identifier);
}

InstanceMutex& InstanceMutex::operator=(InstanceMutex&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Result<InstanceMutex> InstanceMutex::acquire(const std::wstring& name, std::string_view product) {
  // The object's existence is the guard: whoever created it first runs.
  HANDLE handle = ::CreateMutexW(nullptr, FALSE, name.c_str());
  const DWORD error = ::GetLastError();
  if (handle == nullptr) {
    if (error == ERROR_ACCESS_DENIED) return fail(fmt::format("{} is already running", product));
    return fail(os::windows_sys::os_reason(error));
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(handle);
    return fail(fmt::format("{} is already running", product));
  }
  InstanceMutex held;
  held.handle_ = handle;
  return held;
}

void InstanceMutex::release() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace talvex::platform::windows
