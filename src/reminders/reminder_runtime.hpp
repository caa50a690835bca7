#pragma once
// The reminder settings in force, shared by the settings save, the reminder
// loop and the notifier: the time of day after which the daily reminder may
// come, whether reminders are on, the signal that ends the notifier's wait
// when either changes, and the one that wakes the loop, which sleeps while
// reminders are off, when they are turned on. Also the local-time readings
// the notifier uses.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "config/config.hpp"
#include "os/clock.hpp"
#include "reminders/action_items.hpp"

namespace talvex {

// When the configured text is no valid time.
inline constexpr ReminderTime DEFAULT_REMINDER_TIME{17, 30};

class ReminderRuntime {
 public:
  explicit ReminderRuntime(const Config& config);
  ReminderRuntime(const ReminderRuntime&) = delete;
  ReminderRuntime& operator=(const ReminderRuntime&) = delete;

  // Read and written without the time's lock.
  std::atomic<bool> enabled{false};
  os::WakeSignal wakeup;
  // Given when the flag goes from off to on, after it is stored.
  os::WakeSignal loop_wakeup;

 private:
  friend ReminderTime reminder_runtime_time(const ReminderRuntime&);
  friend void apply_reminder_config(ReminderRuntime&, const Config&);

  mutable std::mutex time_mutex_;
  ReminderTime time_;
};

ReminderTime reminder_runtime_time(const ReminderRuntime& runtime);
// Stores the flag at once, and the time only when it is valid. Gives the
// notifier no wake-up: the caller decides whether anything changed. Turning
// reminders on wakes the loop.
void apply_reminder_config(ReminderRuntime& runtime, const Config& config);
void wake_reminder_notifier(ReminderRuntime& runtime);
// The settings save: applies the saved configuration and wakes the notifier
// when the flag or the time changed; answers whether it woke it.
bool apply_saved_reminder_config(ReminderRuntime& runtime, const Config& config);
// Ends when the signal is given (at once for a kept one), or on a stop.
os::WaitEnd wait_reminder_wakeup(ReminderRuntime& runtime, os::Clock& clock,
                                       std::stop_token stop);
// The loop's wait while reminders are off: ends when they are turned on (at
// once when that happened since the signal was last taken), or on a stop.
os::WaitEnd wait_reminders_turned_on(ReminderRuntime& runtime, os::Clock& clock,
                                           std::stop_token stop);

struct DayAndSeconds {
  DayNumber day = 0;
  std::uint32_t seconds = 0;  // since local midnight
  bool operator==(const DayAndSeconds&) const = default;
};

// Both from one reading of the clock.
DayAndSeconds local_day_and_seconds(os::Clock& clock);
std::uint32_t local_minute_of_day(os::Clock& clock);

}  // namespace talvex
