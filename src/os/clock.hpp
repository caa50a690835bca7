#pragma once
// The clock: monotonic time and waits, the calendar time with its local
// offset, and how long the user has been away from the keyboard and mouse.
// Code that waits is handed a clock, so that the in-memory desktop, the
// reminder loop and the notifier can share one virtual clock in tests; the
// code that cannot be handed one (the `Channel` operations take no
// arguments) reaches the process's clock through `process_clock()`.
//
// Header-only apart from `default_clock()`, which each operating system's
// layer defines (os/<os>/clock.cpp), so that base may use it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace talvex::os {

// Why a wait ended. A wait that could end for more than one reason at once
// answers the first of: stopped, woken, deadline.
enum class WaitEnd { deadline, woken, stopped };

// A wake signal holding at most one permit: notifying twice before a wait
// still wakes it once. A wait on it takes the permit.
class WakeSignal {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      permit_ = true;
    }
    cv_.notify_all();
  }

  // Takes the permit when there is one, without waiting.
  bool take() {
    std::lock_guard lock(mutex_);
    return std::exchange(permit_, false);
  }

  // Blocks on the steady clock until the deadline, a permit or a stop.
  template <class TimePoint>
  WaitEnd wait_until(TimePoint deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    const bool ended = cv_.wait_until(lock, stop, deadline, [&] { return permit_; });
    if (stop.stop_requested()) return WaitEnd::stopped;
    if (ended) {
      permit_ = false;
      return WaitEnd::woken;
    }
    return WaitEnd::deadline;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool permit_ = false;
};

// A calendar instant as the user's clock on the wall shows it.
struct LocalTime {
  std::chrono::local_seconds wall{};
  std::int32_t utc_offset_seconds = 0;
};

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;
  using unix_time = std::chrono::system_clock::time_point;

  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;

  // Monotonic; only differences mean anything.
  virtual time_point now() = 0;
  // Ends at `deadline`, when `wake` (if given) has or gets a permit, or when
  // `stop` is requested, whichever comes first.
  virtual WaitEnd wait_until(time_point deadline, WakeSignal* wake, std::stop_token stop) = 0;

  // Calendar time since 1970-01-01 UTC.
  virtual unix_time unix_now() = 0;
  // The wall-clock reading and the UTC offset in force at `at`.
  virtual LocalTime local_time(unix_time at) = 0;

  // Milliseconds since the user's last keyboard or mouse input, as the
  // platform's 32-bit tick counts give it (a wrap gives no negative value);
  // none when the platform cannot say.
  virtual std::optional<std::uint32_t> since_last_input_ms() = 0;

  // A plain pause.
  void sleep_for(duration length) { (void)wait_until(now() + length, nullptr, {}); }
};

// This machine's clock: real time, the system's time zone.
Clock& default_clock();

namespace detail {
inline std::atomic<Clock*>& installed_clock() {
  static std::atomic<Clock*> slot{nullptr};
  return slot;
}
}  // namespace detail

// The process's clock: the installed one, else this machine's.
inline Clock& process_clock() {
  Clock* installed = detail::installed_clock().load(std::memory_order_acquire);
  return installed != nullptr ? *installed : default_clock();
}

// Puts `clock` in the process slot for its lifetime (tests, or the shell)
// and puts back what was there before. Not nested across threads.
class ScopedProcessClock {
 public:
  explicit ScopedProcessClock(Clock& clock)
      : previous_(detail::installed_clock().exchange(&clock, std::memory_order_acq_rel)) {}
  ~ScopedProcessClock() { detail::installed_clock().store(previous_, std::memory_order_release); }
  ScopedProcessClock(const ScopedProcessClock&) = delete;
  ScopedProcessClock& operator=(const ScopedProcessClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace talvex::os
