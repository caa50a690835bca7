#pragma once
// The virtual clock of the tests: time moves only when a wait or the test
// moves it, the UTC offset is fixed, and the user's last input is whatever
// the test says. Actions scheduled at virtual times (another thread's
// notify, a stop request, the user touching the mouse) run as time passes
// them, so a wait can end on a permit or a stop at a chosen virtual time
// without a second thread.

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "os/clock.hpp"

namespace talvex::platform {

class FakeClock final : public os::Clock {
 public:
  // `unix_start` is the calendar time at virtual time 0.
  explicit FakeClock(unix_time unix_start = unix_time{}, std::int32_t utc_offset_seconds = 0);

  // --- Clock ---
  time_point now() override;
  // Does not block: answers a stop already requested, else a permit already
  // there; otherwise moves time towards the deadline, running the actions
  // due on the way, and ends at the first that leaves a stop or a permit
  // (time stays at that action's instant), else at the deadline.
  os::WaitEnd wait_until(time_point deadline, os::WakeSignal* wake, std::stop_token stop) override;
  unix_time unix_now() override;
  os::LocalTime local_time(unix_time at) override;
  std::optional<std::uint32_t> since_last_input_ms() override;

  // --- Control surface for tests ---
  // Virtual time since the start.
  duration elapsed() const;
  // Moves time on, running the actions that come due.
  void advance(duration length);
  // Runs `action` once virtual time reaches `at` (since the start). Actions
  // run in time order, those of one instant in the order given, outside the
  // clock's lock: they may use the clock.
  void schedule(duration at, std::function<void()> action);
  // The user gave input now.
  void touch_input();
  // The last-input query fails (none) from now on, or works again.
  void set_input_query_fails(bool fails);
  // How many waits ran, and for how long each was asked to wait.
  std::vector<duration> waits() const;

 private:
  struct Scheduled {
    duration at;
    std::size_t order;
    std::function<void()> action;
  };
  // Moves time to `until` or to the first due action before it; runs that
  // action. False when no action was due up to `until` (time is there then).
  bool step_to(duration until);

  mutable std::mutex mutex_;
  duration elapsed_{};
  unix_time unix_start_;
  std::int32_t utc_offset_seconds_;
  duration last_input_{};
  bool input_query_fails_ = false;
  std::vector<Scheduled> scheduled_;
  std::size_t next_order_ = 0;
  std::vector<duration> waits_;
};

}  // namespace talvex::platform
