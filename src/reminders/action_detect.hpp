#pragma once
// One exchange with the language model about one captured conversation:
// detection (the unfinished, time-bound work the user owes) and
// reconciliation (which tracked tasks were finished, cancelled, reopened or
// re-dated). What is sent, how the reply is read, and how the result is
// applied to the action items. The model's reply is outside input: every
// reader here skips what it cannot use and never changes an item the reply
// did not name.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai.hpp"
#include "os/result.hpp"
#include "channels/chat_records.hpp"
#include "reminders/action_items.hpp"
#include "reminders/deadline_rules.hpp"

namespace talvex {

inline constexpr std::string_view ACTION_DETECT_LOG_TARGET = "talvex_lib::action_detect";

// Each exchange of the analysis pass waits this long at most.
inline constexpr std::chrono::seconds DETECT_CALL_LIMIT{120};

inline constexpr std::size_t DETECT_TASK_MAX_CHARS = 200;
inline constexpr std::size_t DEADLINE_MAX_CHARS = 40;
inline constexpr std::size_t DETECT_REPLY_MAX_TASKS = 10;
// Reads of a detection reply's array, each from one "[" to the last "]".
inline constexpr std::size_t DETECT_ARRAY_MAX_TRIES = 8;
inline constexpr std::size_t RECENT_DONE_MAX = 10;
// Below this many characters two different tasks are never the same task.
inline constexpr std::size_t NEAR_DUPLICATE_MIN_CHARS = 10;

extern const std::string_view DETECTOR_SYSTEM_PROMPT;
extern const std::string_view DETECT_USER_TEMPLATE;
extern const std::string_view EXTRACTOR_INSTRUCTIONS;
extern const std::string_view RECONCILE_USER_TEMPLATE;
extern const std::string_view RECONCILE_TASK_TEMPLATE;

inline constexpr std::string_view UNNAMED_USER = "the current user";
inline constexpr std::string_view DM_CONVERSATION_NOTE =
    "This conversation is a one-to-one direct message between you and one other person.";
inline constexpr std::string_view GROUP_CONVERSATION_NOTE =
    "This conversation is a group conversation with multiple participants.";
inline constexpr std::string_view TRACKED_HEADER =
    "Already tracked (do NOT output any task that matches one of these):";

// One accepted task of a detection reply.
struct DetectedTask {
  std::string task;      // trimmed, 1 to 200 characters
  std::string deadline;  // normalised, never empty
  std::string from;      // possibly empty
  bool deadline_resolved = false;  // a relative time, made a clock time

  bool operator==(const DetectedTask&) const = default;
};

// One change of a reconcile reply.
struct TrackedChange {
  // In rising priority: when a reply names one item twice, the higher wins.
  enum class Kind { Deadline = 0, Done = 1, Reopen = 2, Remove = 3 };
  Kind kind = Kind::Done;
  std::uint64_t id = 0;
  std::string deadline;  // Deadline only

  bool operator==(const TrackedChange&) const = default;
};

// ---- The model ----

// The configured model (trimmed) when the backend lists it or lists
// nothing; otherwise the first listed; none when neither gives one.
std::optional<std::string> choose_detect_model(std::string_view configured,
                                               std::span<const std::string> listed);

// ---- The requests ----

ai::ChatMessage detector_system_message();
// System, then user. `tracked`: the conversation's pending items.
std::vector<ai::ChatMessage> build_detect_messages(std::string_view transcript,
                                                   std::string_view own_name, bool is_dm,
                                                   std::span<const ActionItem> tracked);
// System, then user. `tasks`: the numbered task list.
std::vector<ai::ChatMessage> build_reconcile_messages(std::string_view transcript,
                                                      std::string_view own_name,
                                                      std::span<const ActionItem> tasks);
// "1. [pending] Send the slides (due: 5pm)".
std::vector<std::string> format_reconcile_task_lines(std::span<const ActionItem> tasks);

// The conversation's done items, newest first (equal times in store order),
// at most 10.
std::vector<ActionItem> recent_done_items(const ActionItemStore& store, std::string_view key);

// The time label of the last message that has one, read as a clock time.
std::optional<ClockTime> conversation_reference_time(std::span<const Message> messages);

// ---- The exchange ----

// "AI call timed out after {}s".
std::string call_timed_out_text(std::chrono::seconds limit);

// A streamed completion (no temperature, no pieces forwarded, no generation)
// that ends its HTTP exchange, connection included, when the limit passes:
// then "AI call timed out after {}s". Otherwise the reply or the client's
// error text, unchanged. `stop` ends it early with the client's own text.
Result<std::string> complete_with_timeout(std::string_view endpoint, std::string_view model,
                                          std::vector<ai::ChatMessage> messages,
                                          std::chrono::seconds limit,
                                          std::stop_token stop = {});

// ---- Detection replies ----

// A copy of the output template instead of an answer.
bool has_prompt_placeholder(std::string_view text);
// Trimmed and lower-cased: equal, or the shorter (the first on equal
// length), of at least 10 characters, inside the longer.
bool is_near_duplicate_task(std::string_view a, std::string_view b);
// Trimmed, every quote character taken off both ends, trimmed again.
std::string strip_deadline_quotes(std::string_view deadline);

// At most 10 tasks in reply order. The array is read from the first "[" to
// the last "]"; when that does not read, from each later "[" in turn that
// could start an array of tasks ("[" then "{" or "]"), at most
// DETECT_ARRAY_MAX_TRIES reads in all (prose such as "[1]" or "[Note]"
// before the array loses nothing). When none reads: nothing, and the Warn
// "[reminder] detect JSON parse failed (line {}, col {}, {}); 0 items"
// about the first attempt.
std::vector<DetectedTask> parse_detect_reply(std::string_view reply, std::string_view own_name,
                                             std::optional<ClockTime> reference);

struct DetectApplied {
  std::size_t added = 0;            // tasks handed to the store as new items
  std::size_t deadlines_moved = 0;  // tracked items whose deadline changed
  // The store changed and must be saved, or the change is lost at restart.
  bool store_changed() const { return added > 0 || deadlines_moved > 0; }
  bool operator==(const DetectApplied&) const = default;
};

// A task that matches a tracked item moves that item's deadline (to a
// different, not relative one) instead of adding an item.
DetectApplied apply_detected_tasks(ActionItemStore& store, std::string_view key,
                                   std::span<const ActionItem> tracked,
                                   std::span<const DetectedTask> tasks, std::int64_t now);

// ---- Reconcile replies ----

// "DONE: n", "REMOVE: n", "REOPEN: n", "DEADLINE: n || new deadline", at
// most one change per item.
std::vector<TrackedChange> parse_reconcile_reply(std::string_view reply,
                                                 std::span<const ActionItem> tasks,
                                                 std::optional<ClockTime> reference);
// The text before the first "||", trimmed, as a number from 1 to the list's
// length: digits only, an optional leading "+".
std::optional<ActionItem> resolve_tracked_item_number(std::string_view text,
                                                      std::span<const ActionItem> tasks);
// True when the store still held the item.
bool apply_tracked_change(ActionItemStore& store, const TrackedChange& change);

}  // namespace talvex
