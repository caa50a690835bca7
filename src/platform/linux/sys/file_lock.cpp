#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/sys/os_error.hpp"

namespace talvex::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(linux_sys::os_reason(errno));
  // flock belongs to this open file description: another open of the same
  // file, in this process or another, waits here.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    ::close(fd);
    return fail(linux_sys::os_reason(error));
  }
  return FileLock(fd);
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
  // Closing the only descriptor of the open file description drops the lock.
  ::close(static_cast<int>(handle_));
  handle_ = NO_HANDLE;
}

}  // namespace talvex::platform
