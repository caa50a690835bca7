#include "os/file_lock.hpp"

#include <windows.h>

#include <algorithm>

#include "os/fs.hpp"
#include "os/windows/os_error.hpp"

namespace talvex::os {

namespace {

// A handle of its own; the file must be on a disk, as Linux wants a
// regular file.
Result<HANDLE, std::string> open_lock_file(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(windows_sys::last_error_reason());
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return fail(std::string(NOT_A_REGULAR_FILE));
  }
  return file;
}

bool lock_whole(HANDLE file, DWORD flags) {
  OVERLAPPED whole{};
  return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  Result<HANDLE, std::string> file = open_lock_file(path);
  if (!file) return fail(std::move(file).error());
  // The lock belongs to this handle: another handle of the same file, in
  // this process or another, waits here.
  if (!lock_whole(*file, 0)) {
    std::string reason = windows_sys::last_error_reason();
    ::CloseHandle(*file);
    return fail(std::move(reason));
  }
  return FileLock(reinterpret_cast<std::intptr_t>(*file));
}

// Tried again and again, with pauses growing to 50 ms: a waiting LockFileEx
// can only be given a time limit on a handle opened for overlapped work,
// which Wine does not wait on.
Result<FileLock, LockFailure> FileLock::acquire_within(const std::filesystem::path& path,
                                                       std::chrono::milliseconds limit) {
  Result<HANDLE, std::string> file = open_lock_file(path);
  if (!file) return fail(LockFailure{false, std::move(file).error()});
  const auto deadline = std::chrono::steady_clock::now() + limit;
  DWORD pause = 1;
  for (;;) {
    if (lock_whole(*file, LOCKFILE_FAIL_IMMEDIATELY)) {
      return FileLock(reinterpret_cast<std::intptr_t>(*file));
    }
    const DWORD error = ::GetLastError();
    const auto now = std::chrono::steady_clock::now();
    if (error != ERROR_LOCK_VIOLATION || now >= deadline) {
      ::CloseHandle(*file);
      return fail(LockFailure{error == ERROR_LOCK_VIOLATION, windows_sys::os_reason(error)});
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    ::Sleep(static_cast<DWORD>(std::min<long long>(pause, left)));
    pause = std::min<DWORD>(pause * 2, 50);
  }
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

}  // namespace talvex::os
