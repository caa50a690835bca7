#pragma once
// The one-instance guard: an exclusive flock on a file in the user's runtime
// folder, held for the life of the shell's loop. The system drops it with
// the process, so a copy that was killed leaves nothing behind.

#include <filesystem>
#include <string_view>

#include "os/result.hpp"

namespace talvex::platform::gtk {

// <folder>/<identifier>.lock: one per application identifier and user.
std::filesystem::path instance_lock_path(const std::filesystem::path& folder, std::string_view identifier);

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  ~InstanceLock() { release(); }

  // Fails at once with "{product} is already running" when another process
  // (or another shell of this one) holds it; other failures name the file
  // with the system's text. The folder is made (0700) when missing.
  static Result<InstanceLock> acquire(const std::filesystem::path& path, std::string_view product);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace talvex::platform::gtk
