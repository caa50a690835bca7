#pragma once
// An exclusive advisory lock on a lock file, shared with other processes:
// two running instances never interleave their read-modify-writes of a
// stored file. Every holder opens the lock file anew, so two holders in one
// process exclude each other too. The system drops the lock of a process
// that ends, so a lock is never left behind. The lock file is opened without
// waiting and must be a regular file; it is created for the user alone. On
// Windows: LockFileEx with LOCKFILE_EXCLUSIVE_LOCK on a handle of its own.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "os/result.hpp"

namespace talvex::os {

struct LockFailure {
  bool timed_out = false;  // somebody else held it for the whole time limit
  std::string reason;      // the system's wording
};

class FileLock {
 public:
  // Creates the lock file when missing (its folder must exist) and waits
  // until the lock is had, however long that takes. The error is the
  // system's wording.
  static Result<FileLock> acquire(const std::filesystem::path& path);
  // The same, giving up once the lock has been held by somebody else for
  // `limit` (a little more on a busy machine).
  static Result<FileLock, LockFailure> acquire_within(const std::filesystem::path& path,
                                                      std::chrono::milliseconds limit);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // releases the lock

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  void release() noexcept;

  static constexpr std::intptr_t NO_HANDLE = -1;
  std::intptr_t handle_ = NO_HANDLE;  // the system's descriptor or handle
};

}  // namespace talvex::os
