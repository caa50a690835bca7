#pragma once
// Action items: the work the user owes in a chat conversation, as the model
// found it. The record and its JSON forms, the local day numbers the
// deferrals and the purge count in, and the store that holds every item
// behind one lock. The file and the announcements are in action_items_file.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <chrono>

#include "base/json_read.hpp"
#include "base/json_write.hpp"
#include "os/result.hpp"
#include "os/clock.hpp"

namespace talvex {

enum class ActionItemStatus { Pending, Done, Cancelled };

std::string_view action_item_status_name(ActionItemStatus status);  // "pending", ...

// A local calendar day, counted in the proleptic Gregorian calendar from
// 0001-01-01 as day 1 (1970-01-01 is day 719163).
using DayNumber = std::uint32_t;

inline constexpr DayNumber UNIX_EPOCH_DAY = 719'163;

struct ActionItem {
  std::uint64_t id = 0;
  std::string description;
  std::string source;  // the conversation key: app name, ":", label
  std::string assigner;
  std::string deadline;
  std::int64_t detected_at = 0;  // unix seconds
  ActionItemStatus status = ActionItemStatus::Pending;
  std::uint32_t deferred_count = 0;
  std::optional<DayNumber> defer_until_day;
  std::optional<DayNumber> last_deferred_day;
  bool operator==(const ActionItem&) const = default;
};

// ---- Day numbers (the system's time zone, through the clock) ----

// The day number of a calendar date; 0 outside 0001-01-01 and the last day
// that fits.
DayNumber day_number(std::chrono::year_month_day date);
// The current local date's day number, taken anew at every call.
DayNumber today_day_number(os::Clock& clock);
// The day number of the local date of `unix_seconds`, for every instant of
// the field; 0 when that date lies outside the calendar.
DayNumber local_day_of(os::Clock& clock, std::int64_t unix_seconds);
DayNumber detection_day(const ActionItem& item, os::Clock& clock);

// ---- JSON forms ----

json::Ordered action_item_to_json(const ActionItem& item);
// No white space at all: what the reminder commands answer.
std::string action_item_to_compact(const ActionItem& item);
std::string action_items_to_compact(const std::vector<ActionItem>& items);
// The file's form: two-space indent, one element and key per line; an empty
// list is "[]".
std::string action_items_to_file_form(const std::vector<ActionItem>& items);

// An item as an object (unknown keys skipped) or as an array of the values
// in key order that may end after `deferredCount` or `deferUntilDay`.
json::Read<ActionItem> read_action_item(const json::Node& node);
// The whole file: one array of items and nothing but white space after it.
// The error text ends with the line and column of the problem.
Result<std::vector<ActionItem>> parse_action_items(std::string_view text);

// ---- The store ----

// Every item (in file order, new ones at the end) and the next id, behind
// one lock that each operation takes once and only for its own copy, lookup
// or update. Ids given in one run are never given again in that run.
class ActionItemStore {
 public:
  // The next id is one past the largest id of `items` (1 for none).
  explicit ActionItemStore(std::vector<ActionItem> items = {});
  ActionItemStore(const ActionItemStore&) = delete;
  ActionItemStore& operator=(const ActionItemStore&) = delete;

 private:
  friend std::optional<std::uint64_t> add_action_item(ActionItemStore&, std::string, std::string,
                                                      std::string, std::string, std::int64_t);
  friend bool set_action_item_status(ActionItemStore&, std::uint64_t, ActionItemStatus);
  friend bool set_action_item_deadline(ActionItemStore&, std::uint64_t, std::string);
  friend std::optional<std::uint32_t> defer_action_item(ActionItemStore&, std::uint64_t,
                                                        DayNumber);
  friend bool remove_action_item(ActionItemStore&, std::uint64_t);
  friend std::vector<std::uint64_t> purge_expired_action_items(ActionItemStore&, DayNumber,
                                                               os::Clock&);
  friend std::vector<ActionItem> due_action_items(const ActionItemStore&, DayNumber);
  friend std::vector<ActionItem> pending_action_items(const ActionItemStore&);
  friend std::vector<ActionItem> snapshot_action_items(const ActionItemStore&);
  friend void note_action_items_save(ActionItemStore&, std::optional<std::string>);
  friend std::optional<std::string> action_items_save_failure(const ActionItemStore&);

  mutable std::mutex mutex_;
  std::vector<ActionItem> items_;
  // None once the largest id has been given: the ids have run out.
  std::optional<std::uint64_t> next_id_;
  std::optional<std::string> save_failure_;
};

// Adds a pending item, or answers the id of the first item of the same
// source whose description is the same once trimmed and lower-cased (of
// any status). Gives nothing, and adds nothing, when no id is left: a file
// holding the largest id would otherwise make the ids start again at 0.
std::optional<std::uint64_t> add_action_item(ActionItemStore& store, std::string description,
                                             std::string source, std::string assigner,
                                             std::string deadline, std::int64_t detected_at);
// True when an item has the id; only its status (or deadline) changes.
bool set_action_item_status(ActionItemStore& store, std::uint64_t id, ActionItemStatus status);
bool set_action_item_deadline(ActionItemStore& store, std::uint64_t id, std::string deadline);
// At most once a day: to the next day. None when no item has the id, else
// the item's deferral count after the call.
std::optional<std::uint32_t> defer_action_item(ActionItemStore& store, std::uint64_t id,
                                               DayNumber today);
// Removes every item with the id; true when there was one.
bool remove_action_item(ActionItemStore& store, std::uint64_t id);
// Removes the due items deferred three times or more and the stale cancelled
// ones; answers their ids in store order.
std::vector<std::uint64_t> purge_expired_action_items(ActionItemStore& store, DayNumber today,
                                                      os::Clock& clock);
// Copies, in store order.
std::vector<ActionItem> due_action_items(const ActionItemStore& store, DayNumber today);
std::vector<ActionItem> pending_action_items(const ActionItemStore& store);
std::vector<ActionItem> snapshot_action_items(const ActionItemStore& store);
// How the last save of the store ended: its error text, or none once a save
// succeeded (and before the first). While saves fail, every change lives in
// memory only, and the reminders window says so.
void note_action_items_save(ActionItemStore& store, std::optional<std::string> failure);
std::optional<std::string> action_items_save_failure(const ActionItemStore& store);

// ---- On items or copies (no lock) ----

// Pending and not deferred beyond today.
bool is_due_action_item(const ActionItem& item, DayNumber today);
// Cancelled, and detected three or more local days before today.
bool is_stale_cancelled_item(const ActionItem& item, DayNumber today, os::Clock& clock);
// Keeps, in order, the items whose source is exactly `key`.
std::vector<ActionItem> retain_items_of_conversation(std::vector<ActionItem> items,
                                                     std::string_view key);
// The same, done items only.
std::vector<ActionItem> retain_done_items_of_conversation(std::vector<ActionItem> items,
                                                          std::string_view key);
std::set<std::string> collect_tracked_conversation_keys(const std::vector<ActionItem>& items);

}  // namespace talvex
