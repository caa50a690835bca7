#pragma once
// A FIFO where a stored file should be. Code that opens it the blocking way
// would wait for ever for the other end; the guard is that other end, come
// late: if the code under test has not finished by then, it opens the FIFO,
// writes a byte and closes it (and again every moment until the test ends),
// so that the test can fail instead of hanging.

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace talvex::testing {

inline constexpr bool fifos_available() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

#ifndef _WIN32
inline bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

class FifoGuard {
 public:
  explicit FifoGuard(std::filesystem::path fifo,
                     std::chrono::seconds patience = std::chrono::seconds(20))
      : thread_([this, fifo = std::move(fifo), patience] {
          std::unique_lock lock(mutex_);
          if (done_cv_.wait_for(lock, patience, [this] { return done_; })) return;
          // Then as often as somebody waits again, until the test ends.
          do {
            fired_ = true;
            lock.unlock();
            const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) {
              (void)!::write(fd, "x", 1);
              ::close(fd);
            }
            lock.lock();
          } while (!done_cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; }));
        }) {}
  FifoGuard(const FifoGuard&) = delete;
  FifoGuard& operator=(const FifoGuard&) = delete;
  ~FifoGuard() { finish(); }

  // Ends the guard; true when it had to step in (the code under test hung).
  bool finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool fired_ = false;  // under mutex_
  std::thread thread_;
};
#endif

}  // namespace talvex::testing
