#include "platform/fake/clock.hpp"

#include <algorithm>

namespace talvex::platform {

FakeClock::FakeClock(unix_time unix_start, std::int32_t utc_offset_seconds)
    : unix_start_(unix_start), utc_offset_seconds_(utc_offset_seconds) {}

os::Clock::time_point FakeClock::now() {
  std::lock_guard lock(mutex_);
  return time_point{} + elapsed_;
}

bool FakeClock::step_to(duration until) {
  std::function<void()> action;
  {
    std::lock_guard lock(mutex_);
    auto next = std::min_element(scheduled_.begin(), scheduled_.end(),
                                 [](const Scheduled& a, const Scheduled& b) {
                                   return a.at != b.at ? a.at < b.at : a.order < b.order;
                                 });
    if (next == scheduled_.end() || next->at > until) {
      elapsed_ = std::max(elapsed_, until);
      return false;
    }
    elapsed_ = std::max(elapsed_, next->at);
    action = std::move(next->action);
    scheduled_.erase(next);
  }
  action();
  return true;
}

os::WaitEnd FakeClock::wait_until(time_point deadline, os::WakeSignal* wake, std::stop_token stop) {
  {
    std::lock_guard lock(mutex_);
    waits_.push_back(std::max(duration::zero(), deadline - (time_point{} + elapsed_)));
  }
  const duration until = deadline - time_point{};
  while (true) {
    if (stop.stop_requested()) return os::WaitEnd::stopped;
    if (wake != nullptr && wake->take()) return os::WaitEnd::woken;
    if (!step_to(until)) return os::WaitEnd::deadline;
  }
}

os::Clock::unix_time FakeClock::unix_now() {
  std::lock_guard lock(mutex_);
  return unix_start_ + std::chrono::duration_cast<unix_time::duration>(elapsed_);
}

os::LocalTime FakeClock::local_time(unix_time at) {
  const auto whole = std::chrono::floor<std::chrono::seconds>(at).time_since_epoch();
  return {std::chrono::local_seconds(whole + std::chrono::seconds(utc_offset_seconds_)),
          utc_offset_seconds_};
}

std::optional<std::uint32_t> FakeClock::since_last_input_ms() {
  std::lock_guard lock(mutex_);
  if (input_query_fails_) return std::nullopt;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_ - last_input_);
  // The platform's tick counts are 32-bit: the age wraps as theirs does.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()));
}

os::Clock::duration FakeClock::elapsed() const {
  std::lock_guard lock(mutex_);
  return elapsed_;
}

void FakeClock::advance(duration length) {
  duration until;
  {
    std::lock_guard lock(mutex_);
    until = elapsed_ + std::max(length, duration::zero());
  }
  while (step_to(until)) {
  }
}

void FakeClock::schedule(duration at, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  scheduled_.push_back({at, next_order_++, std::move(action)});
}

void FakeClock::touch_input() {
  std::lock_guard lock(mutex_);
  last_input_ = elapsed_;
}

void FakeClock::set_input_query_fails(bool fails) {
  std::lock_guard lock(mutex_);
  input_query_fails_ = fails;
}

std::vector<os::Clock::duration> FakeClock::waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

}  // namespace talvex::platform
