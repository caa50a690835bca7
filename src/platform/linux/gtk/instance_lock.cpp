#include "platform/linux/gtk/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace talvex::platform::gtk {
namespace {

std::string reason(int error) { return std::system_category().message(error); }

}  // namespace

std::filesystem::path instance_lock_path(const std::filesystem::path& folder, std::string_view identifier) {
  return folder / (std::string(identifier) + ".lock");
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Result<InstanceLock> InstanceLock::acquire(const std::filesystem::path& path, std::string_view product) {
  std::error_code ec;
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(fmt::format("{}: {}", folder.string(), ec.message()));
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  // Never through a link: the file is ours, in a folder of ours.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(fmt::format("{}: {}", path.string(), reason(errno)));
  // flock belongs to this open file description: a second open, in this
  // process or another, is refused here without waiting.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    ::close(fd);
    if (error == EWOULDBLOCK) return fail(fmt::format("{} is already running", product));
    return fail(fmt::format("{}: {}", path.string(), reason(error)));
  }
  InstanceLock held;
  held.fd_ = fd;
  return held;
}

void InstanceLock::release() {
  // Closing the only descriptor of the open file description drops the lock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace talvex::platform::gtk
