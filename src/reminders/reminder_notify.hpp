#pragma once
// The daily reminder: once a local day, after the user's reminder time and
// while items are due, "reminder-notify" goes to the pages with the count;
// the day is kept in reminder_notify.json so that a restart that day does
// not remind again. Every cycle also runs the daily purge of the store.
//
// The decision is a pure function of the day, the time of day, the reminder
// time, the last reminded day and the due count; the task around it only
// reads those, acts, and waits on the clock.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "os/result.hpp"
#include "os/clock.hpp"
#include "platform/shell.hpp"
#include "reminders/action_items.hpp"
#include "reminders/reminder_runtime.hpp"

namespace talvex {

inline constexpr std::string_view REMINDER_NOTIFY_LOG_TARGET = "talvex_lib::reminder_notify";
inline constexpr std::string_view NOTIFY_STATE_FILE_NAME = "reminder_notify.json";
// The record is one line; anything larger is not one.
inline constexpr std::size_t NOTIFY_STATE_FILE_MAX_BYTES = std::size_t{64} << 10;
inline constexpr std::string_view REMINDER_NOTIFY_EVENT = "reminder-notify";
inline constexpr std::string_view REMINDER_AUTO_DISMISSED_EVENT = "reminder-auto-dismissed";

// A long sleep is cut into waits of at most this much, each followed by a
// fresh look at the wall clock: the monotonic clock stands still during a
// suspend and knows nothing of a clock change.
inline constexpr std::uint32_t NOTIFY_RECHECK_SECONDS = 60;

struct NotifyState {
  std::optional<DayNumber> last_fired_day;
  bool operator==(const NotifyState&) const = default;
};

Result<NotifyState> parse_notify_state(std::string_view text);
std::string notify_state_to_file_form(const NotifyState& state);
// {"count":n}
std::string reminder_count_payload(std::uint64_t count);

// Worked out anew at every call; "no config dir: {}".
Result<std::filesystem::path> notify_state_path(const platform::AppHandle& app);
// Never fails: anything but a readable record gives none, silently, and
// leaves the file as it is.
std::optional<DayNumber> load_last_fired_day(const platform::AppHandle& app);
// At start-up: removes what killed saves left ("reminder_notify.json.tmp",
// the backup's temporaries of processes no longer running).
void remove_notify_state_leftovers(const platform::AppHandle& app);
// "no config dir: {}", "create config dir: {}", "write notify state: {}",
// "commit notify state: {}".
Status save_last_fired_day(const platform::AppHandle& app, DayNumber day);

// ---- The decision ----

struct NotifySleep {
  std::uint32_t seconds = 0;
  bool operator==(const NotifySleep&) const = default;
};
struct NotifyEmit {
  std::size_t count = 0;
  bool operator==(const NotifyEmit&) const = default;
};
using NotifyStep = std::variant<NotifySleep, NotifyEmit>;

// `seconds` since local midnight; `due` items due today.
NotifyStep decide_notify_step(DayNumber today, std::uint32_t seconds, ReminderTime time,
                              std::optional<DayNumber> last_fired_day, std::size_t due);

// ---- The task ----

// Removes what the store no longer keeps; when anything went, saves and
// announces "action-items-changed" and "reminder-auto-dismissed".
void purge_expired_reminders(const platform::AppHandle& app, ActionItemStore& store,
                             DayNumber today, os::Clock& clock);

struct NotifierContext {
  platform::AppHandle app;
  ReminderRuntime& runtime;
  ActionItemStore& store;
  os::Clock& clock;
};

class ReminderNotifier {
 public:
  explicit ReminderNotifier(NotifierContext context) : context_(std::move(context)) {}

  // One cycle and the wait after it; false once `stop` was requested.
  bool cycle(std::stop_token stop);
  // Cycles until `stop` is requested (never, in the program).
  void run(std::stop_token stop);

 private:
  // Sleeps `seconds` of wall-clock time against the wake-up and the stop.
  os::WaitEnd sleep(std::uint32_t seconds, std::stop_token stop);

  NotifierContext context_;
  // The day reminded in this run: a save that failed must not make the same
  // day remind again in a tight loop.
  std::optional<DayNumber> fired_day_;
};

void run_reminder_notifier(NotifierContext context, std::stop_token stop = {});

}  // namespace talvex
