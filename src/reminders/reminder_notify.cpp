// Compiled on its own (ALONE in src/CMakeLists.txt): its
// file-local `read_optional_day` is action_items.cpp's too.
#include "reminders/reminder_notify.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/json_file_store.hpp"
#include "base/json_read.hpp"
#include "base/json_write.hpp"
#include "base/log.hpp"
#include "reminders/action_items_file.hpp"

namespace talvex {

namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

constexpr std::uint32_t DAY_SECONDS = 86'400;
constexpr std::array<std::string_view, 1> NOTIFY_FIELDS{"lastFiredDay"};

json::Read<std::optional<DayNumber>> read_optional_day(const json::Node& node) {
  if (node.kind == json::Kind::Null) return std::optional<DayNumber>{};
  json::Read<std::uint32_t> day = json::read_u32(node);
  if (!day) return fail(std::move(day).error());
  return std::optional<DayNumber>{*day};
}

json::Read<NotifyState> read_notify_state(const json::Node& node) {
  NotifyState state;
  json::Record r(node, "struct NotifyState", NOTIFY_FIELDS);
  r.optional(0, state.last_fired_day, read_optional_day);
  return r.finish(std::move(state));
}

NotifyState no_state() { return {}; }

const StoredFileKind<NotifyState> NOTIFY_STATE_FILE{
    .log_target = REMINDER_NOTIFY_LOG_TARGET,
    .corrupted_warning = "notify state corrupted ({})",
    .noun = "notify state",
    .defaults = &no_state,
    .parse = &parse_notify_state,
    .to_file_form = &notify_state_to_file_form,
    .max_bytes = NOTIFY_STATE_FILE_MAX_BYTES,
    .temporary = files::Temporary::Fixed,
};

// Only the notifier writes the file; the lock keeps a second notifier of a
// test (or a mistake) from sharing the fixed temporary name.
std::mutex NOTIFY_STATE_LOCK;

std::uint32_t until_midnight(std::uint32_t seconds) {
  return seconds >= DAY_SECONDS ? 1 : std::max<std::uint32_t>(DAY_SECONDS - seconds, 1);
}

}  // namespace

Result<NotifyState> parse_notify_state(std::string_view text) {
  return json::with_error_text(json::parse_as<NotifyState>(text, read_notify_state));
}

std::string notify_state_to_file_form(const NotifyState& state) {
  json::Ordered out = json::Ordered::object();
  out["lastFiredDay"] = json::nullable(state.last_fired_day);
  return json::to_file_form(out);
}

std::string reminder_count_payload(std::uint64_t count) {
  json::Ordered out = json::Ordered::object();
  out["count"] = count;
  return json::to_compact(out);
}

Result<fs::path> notify_state_path(const platform::AppHandle& app) {
  Result<fs::path> dir = app.dirs().config_dir();
  if (!dir) return fail(fmt::format("no config dir: {}", dir.error()));
  return *dir / NOTIFY_STATE_FILE_NAME;
}

std::optional<DayNumber> load_last_fired_day(const platform::AppHandle& app) {
  Result<fs::path> path = notify_state_path(app);
  if (!path) return std::nullopt;
  // Inspected, not read: a damaged record counts as no reminder, silently.
  return inspect_stored_file(NOTIFY_STATE_FILE, *path).record.last_fired_day;
}

void remove_notify_state_leftovers(const platform::AppHandle& app) {
  Result<fs::path> path = notify_state_path(app);
  if (!path) return;
  StoredFileVisit<NotifyState> visit(NOTIFY_STATE_FILE, *path, NOTIFY_STATE_LOCK,
                                     StoredFileVisit<NotifyState>::Intent::Read);
  visit.remove_leftovers();
}

Status save_last_fired_day(const platform::AppHandle& app, DayNumber day) {
  Result<fs::path> path = notify_state_path(app);
  if (!path) return fail(std::move(path).error());
  StoredFileVisit<NotifyState> visit(NOTIFY_STATE_FILE, *path, NOTIFY_STATE_LOCK,
                                     StoredFileVisit<NotifyState>::Intent::Write);
  return visit.write(NotifyState{day});
}

NotifyStep decide_notify_step(DayNumber today, std::uint32_t seconds, ReminderTime time,
                              std::optional<DayNumber> last_fired_day, std::size_t due) {
  const std::uint32_t reminder_minute = time.hour * 60u + time.minute;
  const std::uint32_t minute = seconds / 60;
  if (last_fired_day == today) return NotifySleep{until_midnight(seconds)};
  if (minute < reminder_minute) return NotifySleep{reminder_minute * 60 - seconds};
  if (due > 0) return NotifyEmit{due};
  return NotifySleep{std::min(NOTIFY_RECHECK_SECONDS, until_midnight(seconds))};
}

void purge_expired_reminders(const platform::AppHandle& app, ActionItemStore& store,
                             DayNumber today, os::Clock& clock) {
  const std::vector<std::uint64_t> removed = purge_expired_action_items(store, today, clock);
  if (removed.empty()) return;
  if (Status saved = save_action_item_store(app, store); !saved) {
    log::error(REMINDER_NOTIFY_LOG_TARGET, "[notify] purge persist failed: {}", saved.error());
  }
  (void)app.shell().emit_all(ACTION_ITEMS_CHANGED_EVENT, "null");
  (void)app.shell().emit_all(REMINDER_AUTO_DISMISSED_EVENT, reminder_count_payload(removed.size()));
}

os::WaitEnd ReminderNotifier::sleep(std::uint32_t seconds, std::stop_token stop) {
  os::Clock& clock = context_.clock;
  const auto wall_now = [&] { return clock.local_time(clock.unix_now()).wall; };
  const auto target = wall_now() + chr::seconds(seconds);
  for (;;) {
    const auto left = chr::ceil<chr::seconds>(target - wall_now());
    if (left <= chr::seconds::zero()) return os::WaitEnd::deadline;
    const auto step = std::min(left, chr::seconds(NOTIFY_RECHECK_SECONDS));
    const os::WaitEnd end =
        clock.wait_until(clock.now() + step, &context_.runtime.wakeup, stop);
    if (end != os::WaitEnd::deadline) return end;
  }
}

bool ReminderNotifier::cycle(std::stop_token stop) {
  if (stop.stop_requested()) return false;
  ReminderRuntime& runtime = context_.runtime;
  if (!runtime.enabled.load()) {
    return wait_reminder_wakeup(runtime, context_.clock, stop) != os::WaitEnd::stopped;
  }
  const DayAndSeconds now = local_day_and_seconds(context_.clock);
  purge_expired_reminders(context_.app, context_.store, now.day, context_.clock);
  const ReminderTime time = reminder_runtime_time(runtime);
  std::optional<DayNumber> last = load_last_fired_day(context_.app);
  if (fired_day_ == now.day) last = now.day;
  const std::size_t due = due_action_items(context_.store, now.day).size();

  const NotifyStep step = decide_notify_step(now.day, now.seconds, time, last, due);
  if (const auto* emit = std::get_if<NotifyEmit>(&step)) {
    (void)context_.app.shell().emit_all(REMINDER_NOTIFY_EVENT, reminder_count_payload(emit->count));
    fired_day_ = now.day;
    if (Status saved = save_last_fired_day(context_.app, now.day); !saved) {
      log::error(REMINDER_NOTIFY_LOG_TARGET, "[notify] persist failed: {}", saved.error());
    }
    return !stop.stop_requested();
  }
  return sleep(std::get<NotifySleep>(step).seconds, stop) != os::WaitEnd::stopped;
}

void ReminderNotifier::run(std::stop_token stop) {
  while (cycle(stop)) {
  }
}

void run_reminder_notifier(NotifierContext context, std::stop_token stop) {
  ReminderNotifier(std::move(context)).run(std::move(stop));
}

}  // namespace talvex
