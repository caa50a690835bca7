#include "reminders/action_items.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <utility>

#include "base/json_write.hpp"
#include "base/unicode.hpp"

namespace talvex {

namespace {

namespace chr = std::chrono;

constexpr std::array<std::string_view, 3> STATUS_NAMES = {"pending", "done", "cancelled"};

constexpr json::Field ITEM_FIELDS[] = {
    {"id", &json::SCALAR},
    {"description", &json::SCALAR},
    {"source", &json::SCALAR},
    {"assigner", &json::SCALAR},
    {"deadline", &json::SCALAR},
    {"detectedAt", &json::SCALAR},
    {"status", &json::SCALAR},
    {"deferredCount", &json::SCALAR},
    {"deferUntilDay", &json::SCALAR},
    {"lastDeferredDay", &json::SCALAR},
};
enum ItemField : std::size_t {
  ID,
  DESCRIPTION,
  SOURCE,
  ASSIGNER,
  DEADLINE,
  DETECTED_AT,
  STATUS,
  DEFERRED_COUNT,
  DEFER_UNTIL_DAY,
  LAST_DEFERRED_DAY,
};
constexpr json::Shape ITEM_SHAPE = json::Shape::record(ITEM_FIELDS);
// Unknown keys of any size are checked but never built.
constexpr json::Shape FILE_SHAPE = json::Shape::list(&ITEM_SHAPE);

// A file written by another program reports its first problem as a reader
// of the text meets it.
constexpr json::RecordRules IN_TEXT_ORDER{.first = json::FirstProblem::InText};

json::Read<ActionItemStatus> read_status(const json::Node& node) {
  json::Read<std::size_t> index = json::read_variant(node, STATUS_NAMES);
  if (!index) return fail(std::move(index).error());
  return static_cast<ActionItemStatus>(*index);
}

json::Read<std::int64_t> read_i64(const json::Node& node) {
  return json::read_signed(node, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max(), "i64");
}

json::Read<std::optional<DayNumber>> read_optional_day(const json::Node& node) {
  if (node.kind == json::Kind::Null) return std::optional<DayNumber>{};
  json::Read<std::uint32_t> day = json::read_u32(node);
  if (!day) return fail(std::move(day).error());
  return std::optional<DayNumber>{*day};
}

std::string comparison_text(std::string_view description) {
  return unicode::to_lower(unicode::trim_white_space(description));
}

template <class Keep>
std::vector<ActionItem> copies_where(const std::vector<ActionItem>& items, Keep&& keep) {
  std::vector<ActionItem> out;
  for (const ActionItem& item : items) {
    if (keep(item)) out.push_back(item);
  }
  return out;
}

ActionItem* find_item(std::vector<ActionItem>& items, std::uint64_t id) {
  auto found = std::find_if(items.begin(), items.end(),
                            [&](const ActionItem& item) { return item.id == id; });
  return found == items.end() ? nullptr : &*found;
}

}  // namespace

std::string_view action_item_status_name(ActionItemStatus status) {
  return STATUS_NAMES[static_cast<std::size_t>(status)];
}

// ---- Day numbers ----

DayNumber day_number(chr::year_month_day date) {
  if (!date.ok()) return 0;
  std::int64_t day = std::int64_t{chr::sys_days(date).time_since_epoch().count()} + UNIX_EPOCH_DAY;
  if (day < 1 || day > std::numeric_limits<DayNumber>::max()) return 0;
  return static_cast<DayNumber>(day);
}

DayNumber local_day_of(os::Clock& clock, std::int64_t unix_seconds) {
  // The clock counts finer than seconds, so its range is narrower than the
  // field's (some centuries around 1970); keep a day's margin for the offset.
  constexpr std::int64_t LIMIT =
      chr::duration_cast<chr::seconds>(os::Clock::unix_time::duration::max()).count() -
      2 * 86'400;
  // An instant beyond it is moved by whole 400-year cycles, after which the
  // calendar (and so every yearly time-zone rule) repeats, and its day is
  // moved back by as many cycles.
  constexpr std::int64_t CYCLE_DAYS = 146'097;
  constexpr std::int64_t CYCLE_SECONDS = CYCLE_DAYS * 86'400;
  std::int64_t at = unix_seconds;
  std::int64_t cycles = 0;
  if (at > LIMIT || at < -LIMIT) {
    cycles = at / CYCLE_SECONDS;
    at -= cycles * CYCLE_SECONDS;
    if (at > CYCLE_SECONDS / 2) {
      at -= CYCLE_SECONDS;
      ++cycles;
    } else if (at < -CYCLE_SECONDS / 2) {
      at += CYCLE_SECONDS;
      --cycles;
    }
  }
  os::LocalTime local = clock.local_time(os::Clock::unix_time(chr::seconds(at)));
  const std::int64_t day =
      std::int64_t{day_number(chr::year_month_day(chr::floor<chr::days>(local.wall)))} +
      cycles * CYCLE_DAYS;
  if (day < 1 || day > std::numeric_limits<DayNumber>::max()) return 0;
  return static_cast<DayNumber>(day);
}

DayNumber today_day_number(os::Clock& clock) {
  const auto now = chr::floor<chr::seconds>(clock.unix_now()).time_since_epoch().count();
  return local_day_of(clock, now);
}

DayNumber detection_day(const ActionItem& item, os::Clock& clock) {
  return local_day_of(clock, item.detected_at);
}

// ---- JSON forms ----

json::Ordered action_item_to_json(const ActionItem& item) {
  json::Ordered out = json::Ordered::object();
  out["id"] = item.id;
  out["description"] = item.description;
  out["source"] = item.source;
  out["assigner"] = item.assigner;
  out["deadline"] = item.deadline;
  out["detectedAt"] = item.detected_at;
  out["status"] = std::string(action_item_status_name(item.status));
  out["deferredCount"] = item.deferred_count;
  out["deferUntilDay"] = json::nullable(item.defer_until_day);
  out["lastDeferredDay"] = json::nullable(item.last_deferred_day);
  return out;
}

namespace {
json::Ordered items_to_json(const std::vector<ActionItem>& items) {
  json::Ordered out = json::Ordered::array();
  for (const ActionItem& item : items) out.push_back(action_item_to_json(item));
  return out;
}
}  // namespace

std::string action_item_to_compact(const ActionItem& item) {
  return json::to_compact(action_item_to_json(item));
}

std::string action_items_to_compact(const std::vector<ActionItem>& items) {
  return json::to_compact(items_to_json(items));
}

std::string action_items_to_file_form(const std::vector<ActionItem>& items) {
  return json::to_file_form(items_to_json(items));
}

json::Read<ActionItem> read_action_item(const json::Node& node) {
  ActionItem item;
  json::Record r(node, "struct ActionItem", ITEM_SHAPE, IN_TEXT_ORDER);
  r.required(ID, item.id, json::read_u64);
  r.required(DESCRIPTION, item.description, json::read_string);
  r.required(SOURCE, item.source, json::read_string);
  r.required(ASSIGNER, item.assigner, json::read_string);
  r.optional(DEADLINE, item.deadline, json::read_string);
  r.required(DETECTED_AT, item.detected_at, read_i64);
  r.required(STATUS, item.status, read_status);
  r.required(DEFERRED_COUNT, item.deferred_count, json::read_u32);
  r.optional(DEFER_UNTIL_DAY, item.defer_until_day, read_optional_day);
  r.optional(LAST_DEFERRED_DAY, item.last_deferred_day, read_optional_day);
  return r.finish(std::move(item));
}

Result<std::vector<ActionItem>> parse_action_items(std::string_view text) {
  return json::with_error_text(json::parse_as<std::vector<ActionItem>>(
      text, json::list_of<ActionItem>(read_action_item), {.shape = &FILE_SHAPE}));
}

// ---- The store ----

ActionItemStore::ActionItemStore(std::vector<ActionItem> items) : items_(std::move(items)) {
  std::uint64_t largest = 0;
  for (const ActionItem& item : items_) largest = std::max(largest, item.id);
  if (largest < std::numeric_limits<std::uint64_t>::max()) next_id_ = largest + 1;
}

std::optional<std::uint64_t> add_action_item(ActionItemStore& store, std::string description,
                                             std::string source, std::string assigner,
                                             std::string deadline, std::int64_t detected_at) {
  const std::string wanted = comparison_text(description);
  std::lock_guard lock(store.mutex_);
  for (const ActionItem& item : store.items_) {
    if (item.source == source && comparison_text(item.description) == wanted) return item.id;
  }
  if (!store.next_id_) return std::nullopt;
  const std::uint64_t id = *store.next_id_;
  ActionItem item;
  item.id = id;
  item.description = std::move(description);
  item.source = std::move(source);
  item.assigner = std::move(assigner);
  item.deadline = std::move(deadline);
  item.detected_at = detected_at;
  store.items_.push_back(std::move(item));
  if (id < std::numeric_limits<std::uint64_t>::max()) {
    store.next_id_ = id + 1;
  } else {
    store.next_id_.reset();
  }
  return id;
}

bool set_action_item_status(ActionItemStore& store, std::uint64_t id, ActionItemStatus status) {
  std::lock_guard lock(store.mutex_);
  ActionItem* item = find_item(store.items_, id);
  if (item == nullptr) return false;
  item->status = status;
  return true;
}

bool set_action_item_deadline(ActionItemStore& store, std::uint64_t id, std::string deadline) {
  std::lock_guard lock(store.mutex_);
  ActionItem* item = find_item(store.items_, id);
  if (item == nullptr) return false;
  item->deadline = std::move(deadline);
  return true;
}

std::optional<std::uint32_t> defer_action_item(ActionItemStore& store, std::uint64_t id,
                                               DayNumber today) {
  std::lock_guard lock(store.mutex_);
  ActionItem* item = find_item(store.items_, id);
  if (item == nullptr) return std::nullopt;
  if (item->last_deferred_day == today) return item->deferred_count;
  item->defer_until_day = today + 1;
  item->last_deferred_day = today;
  item->deferred_count += 1;
  return item->deferred_count;
}

bool remove_action_item(ActionItemStore& store, std::uint64_t id) {
  std::lock_guard lock(store.mutex_);
  return std::erase_if(store.items_, [&](const ActionItem& item) { return item.id == id; }) > 0;
}

std::vector<std::uint64_t> purge_expired_action_items(ActionItemStore& store, DayNumber today,
                                                      os::Clock& clock) {
  std::vector<std::uint64_t> removed;
  std::lock_guard lock(store.mutex_);
  std::erase_if(store.items_, [&](const ActionItem& item) {
    const bool expired = (is_due_action_item(item, today) && item.deferred_count >= 3) ||
                         is_stale_cancelled_item(item, today, clock);
    if (expired) removed.push_back(item.id);
    return expired;
  });
  return removed;
}

std::vector<ActionItem> due_action_items(const ActionItemStore& store, DayNumber today) {
  std::lock_guard lock(store.mutex_);
  return copies_where(store.items_,
                      [&](const ActionItem& item) { return is_due_action_item(item, today); });
}

std::vector<ActionItem> pending_action_items(const ActionItemStore& store) {
  std::lock_guard lock(store.mutex_);
  return copies_where(store.items_, [](const ActionItem& item) {
    return item.status == ActionItemStatus::Pending;
  });
}

std::vector<ActionItem> snapshot_action_items(const ActionItemStore& store) {
  std::lock_guard lock(store.mutex_);
  return store.items_;
}

void note_action_items_save(ActionItemStore& store, std::optional<std::string> failure) {
  std::lock_guard lock(store.mutex_);
  store.save_failure_ = std::move(failure);
}

std::optional<std::string> action_items_save_failure(const ActionItemStore& store) {
  std::lock_guard lock(store.mutex_);
  return store.save_failure_;
}

// ---- On items or copies ----

bool is_due_action_item(const ActionItem& item, DayNumber today) {
  return item.status == ActionItemStatus::Pending &&
         (!item.defer_until_day || *item.defer_until_day <= today);
}

bool is_stale_cancelled_item(const ActionItem& item, DayNumber today, os::Clock& clock) {
  if (item.status != ActionItemStatus::Cancelled) return false;
  const DayNumber detected = detection_day(item, clock);
  const DayNumber age = detected > today ? 0 : today - detected;
  return age > 2;
}

std::vector<ActionItem> retain_items_of_conversation(std::vector<ActionItem> items,
                                                     std::string_view key) {
  std::erase_if(items, [&](const ActionItem& item) { return item.source != key; });
  return items;
}

std::vector<ActionItem> retain_done_items_of_conversation(std::vector<ActionItem> items,
                                                          std::string_view key) {
  std::erase_if(items, [&](const ActionItem& item) {
    return item.source != key || item.status != ActionItemStatus::Done;
  });
  return items;
}

std::set<std::string> collect_tracked_conversation_keys(const std::vector<ActionItem>& items) {
  std::set<std::string> keys;
  for (const ActionItem& item : items) keys.insert(item.source);
  return keys;
}

}  // namespace talvex
