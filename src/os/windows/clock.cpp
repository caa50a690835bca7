// This machine's clock: the steady and system clocks of the C++ library, the
// time zone through localtime_s and the offset it gives, the last input
// through GetLastInputInfo.
#include <windows.h>

#include <ctime>

#include "os/clock.hpp"

namespace talvex::os {

namespace {

// The offset in force at `seconds`: the local calendar reading taken as if
// it were UTC, less the instant itself.
std::int32_t utc_offset(std::time_t seconds, const std::tm& local) {
  std::tm copy = local;
  const std::time_t as_utc = ::_mkgmtime(&copy);
  return static_cast<std::int32_t>(as_utc - seconds);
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
    const auto whole = std::chrono::floor<std::chrono::seconds>(at).time_since_epoch();
    std::tm local{};
    // Outside the library's range (before 1970 among them) the time reads
    // as UTC.
    if (::localtime_s(&local, &seconds) != 0) return {std::chrono::local_seconds(whole), 0};
    const std::int32_t offset = utc_offset(seconds, local);
    return {std::chrono::local_seconds(whole + std::chrono::seconds(offset)), offset};
  }

  std::optional<std::uint32_t> since_last_input_ms() override {
    LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!::GetLastInputInfo(&info)) return std::nullopt;
    // Both tick counts wrap at 32 bits; the unsigned difference never goes
    // negative.
    return static_cast<std::uint32_t>(::GetTickCount() - info.dwTime);
  }
};

}  // namespace

Clock& default_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace talvex::os
