#include "os/file_lock.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "os/fs.hpp"
#include "os/linux/os_error.hpp"

namespace talvex::os {

namespace {

using linux_sys::os_reason;

// Opened without waiting (a FIFO at the name must not hold the open) and
// only as a regular file; created for the user alone.
Result<int, std::string> open_lock_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return fail(os_reason(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(os_reason(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(std::string(NOT_A_REGULAR_FILE));
  }
  return fd;
}

// 0 or errno.
int lock_waiting(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// flock has no time limit. While the wait lasts, a timer of the waiting
// thread sends it a signal of its own every WAKE_INTERVAL, which ends the
// blocked flock with EINTR so that the limit can be looked at. The signal
// is blocked in the thread except while flock waits, and what is still
// pending when the wait ends is taken off, so no other call ever sees it.
constexpr std::chrono::milliseconds WAKE_INTERVAL{50};

int wake_signal() { return SIGRTMAX - 1; }

void on_wake(int) {}

void install_wake_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = &on_wake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: flock must return
    ::sigaction(wake_signal(), &action, nullptr);
  });
}

timespec as_timespec(std::chrono::nanoseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

// 0, ETIMEDOUT or errno.
int lock_within(int fd, std::chrono::milliseconds limit) {
  install_wake_handler();
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, wake_signal());
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &wake, &before);
  sigset_t waiting = before;
  sigdelset(&waiting, wake_signal());

  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = wake_signal();
  event._sigev_un._tid = ::gettid();
  timer_t timer{};
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return error;
  }
  const auto interval = std::clamp(limit, std::chrono::milliseconds(1), WAKE_INTERVAL);
  const itimerspec ticks{as_timespec(interval), as_timespec(interval)};
  ::timer_settime(timer, 0, &ticks, nullptr);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int result = 0;
  for (;;) {
    pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
    const int locked = ::flock(fd, LOCK_EX);
    const int error = errno;
    pthread_sigmask(SIG_BLOCK, &wake, nullptr);
    if (locked == 0) break;
    if (error != EINTR) {
      result = error;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      result = ETIMEDOUT;
      break;
    }
  }
  ::timer_delete(timer);
  const timespec now{};
  while (::sigtimedwait(&wake, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return result;
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
  Result<int, std::string> fd = open_lock_file(path);
  if (!fd) return fail(std::move(fd).error());
  // flock belongs to this open file description: another open of the same
  // file, in this process or another, waits here.
  if (int error = lock_waiting(*fd); error != 0) {
    ::close(*fd);
    return fail(os_reason(error));
  }
  return FileLock(*fd);
}

Result<FileLock, LockFailure> FileLock::acquire_within(const std::filesystem::path& path,
                                                       std::chrono::milliseconds limit) {
  Result<int, std::string> fd = open_lock_file(path);
  if (!fd) return fail(LockFailure{false, std::move(fd).error()});
  // Free (the usual case): no timer at all.
  if (::flock(*fd, LOCK_EX | LOCK_NB) == 0) return FileLock(*fd);
  int error = errno;
  if (error == EWOULDBLOCK || error == EINTR) error = lock_within(*fd, limit);
  if (error == 0) return FileLock(*fd);
  ::close(*fd);
  return fail(LockFailure{error == ETIMEDOUT, os_reason(error)});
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

}  // namespace talvex::os
