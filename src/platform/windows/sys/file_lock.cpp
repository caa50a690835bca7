#include "platform/file_lock.hpp"

#include <windows.h>

#include "platform/windows/sys/os_error.hpp"

namespace talvex::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(windows_sys::last_error_reason());
  // The lock belongs to this handle: another handle of the same file, in
  // this process or another, waits here.
  OVERLAPPED whole{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    std::string reason = windows_sys::last_error_reason();
    ::CloseHandle(file);
    return fail(std::move(reason));
  }
  return FileLock(reinterpret_cast<std::intptr_t>(file));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) {
  other.handle_ = NO_HANDLE;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = NO_HANDLE;
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
  if (handle_ == NO_HANDLE) return;
  // Closing the handle drops its lock.
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = NO_HANDLE;
}

}  // namespace talvex::platform
