#include "reminders/reminder_runtime.hpp"

#include <chrono>

namespace talvex {

namespace chr = std::chrono;

ReminderRuntime::ReminderRuntime(const Config& config)
    : enabled(config.reminder.enabled),
      time_(parse_reminder_time(config.reminder.time).value_or(DEFAULT_REMINDER_TIME)) {}

ReminderTime reminder_runtime_time(const ReminderRuntime& runtime) {
  std::lock_guard lock(runtime.time_mutex_);
  return runtime.time_;
}

void apply_reminder_config(ReminderRuntime& runtime, const Config& config) {
  const bool was_enabled = runtime.enabled.exchange(config.reminder.enabled);
  if (config.reminder.enabled && !was_enabled) runtime.loop_wakeup.notify();
  if (std::optional<ReminderTime> time = parse_reminder_time(config.reminder.time)) {
    std::lock_guard lock(runtime.time_mutex_);
    runtime.time_ = *time;
  }
}

void wake_reminder_notifier(ReminderRuntime& runtime) { runtime.wakeup.notify(); }

bool apply_saved_reminder_config(ReminderRuntime& runtime, const Config& config) {
  const bool was_enabled = runtime.enabled.load();
  const ReminderTime was_time = reminder_runtime_time(runtime);
  apply_reminder_config(runtime, config);
  if (runtime.enabled.load() == was_enabled && reminder_runtime_time(runtime) == was_time) {
    return false;
  }
  wake_reminder_notifier(runtime);
  return true;
}

os::WaitEnd wait_reminder_wakeup(ReminderRuntime& runtime, os::Clock& clock,
                                       std::stop_token stop) {
  return clock.wait_until(os::Clock::time_point::max(), &runtime.wakeup, std::move(stop));
}

os::WaitEnd wait_reminders_turned_on(ReminderRuntime& runtime, os::Clock& clock,
                                           std::stop_token stop) {
  return clock.wait_until(os::Clock::time_point::max(), &runtime.loop_wakeup,
                          std::move(stop));
}

DayAndSeconds local_day_and_seconds(os::Clock& clock) {
  const os::LocalTime local = clock.local_time(clock.unix_now());
  const chr::local_days midnight = chr::floor<chr::days>(local.wall);
  const chr::year_month_day date{chr::sys_days(midnight.time_since_epoch())};
  const auto seconds = (local.wall - midnight).count();
  return {day_number(date), static_cast<std::uint32_t>(seconds)};
}

std::uint32_t local_minute_of_day(os::Clock& clock) {
  return local_day_and_seconds(clock).seconds / 60;
}

}  // namespace talvex
