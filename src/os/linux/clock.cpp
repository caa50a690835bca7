// This machine's clock: the steady and system clocks of the C++ library, the
// time zone through localtime_r, the last input's age from the installed
// source.
#include <atomic>
#include <ctime>

#include "os/clock.hpp"
#include "os/linux/input_age.hpp"

namespace talvex::os {

namespace {

std::atomic<InputAgeSource*>& input_age_slot() {
  static std::atomic<InputAgeSource*> slot{nullptr};
  return slot;
}

class SystemClock final : public Clock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }

  WaitEnd wait_until(time_point deadline, WakeSignal* wake, std::stop_token stop) override {
    if (wake != nullptr) return wake->wait_until(deadline, std::move(stop));
    WakeSignal never;
    return never.wait_until(deadline, std::move(stop));
  }

  unix_time unix_now() override { return std::chrono::system_clock::now(); }

  LocalTime local_time(unix_time at) override {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    // Outside the library's range the time reads as UTC.
    if (localtime_r(&seconds, &local) == nullptr) {
      return {std::chrono::local_seconds(std::chrono::floor<std::chrono::seconds>(at).time_since_epoch()), 0};
    }
    const auto offset = static_cast<std::int32_t>(local.tm_gmtoff);
    const auto whole = std::chrono::floor<std::chrono::seconds>(at).time_since_epoch();
    return {std::chrono::local_seconds(whole + std::chrono::seconds(offset)), offset};
  }

  // The desktop session's input is not visible from here: the display
  // server's source answers, when one is installed.
  std::optional<std::uint32_t> since_last_input_ms() override {
    InputAgeSource* source = input_age_slot().load(std::memory_order_acquire);
    if (source == nullptr) return std::nullopt;
    return source->since_last_input_ms();
  }
};

}  // namespace

ScopedInputAgeSource::ScopedInputAgeSource(InputAgeSource& source)
    : previous_(input_age_slot().exchange(&source, std::memory_order_acq_rel)) {}

ScopedInputAgeSource::~ScopedInputAgeSource() {
  input_age_slot().store(previous_, std::memory_order_release);
}

Clock& default_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace talvex::os
