#include "reminders/action_detect.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include "base/json_read.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "reminders/action_items_file.hpp"

namespace talvex {
namespace {

// Puts the values in place of the template's "{}" marks, in order. The
// values are not read again, so braces in a transcript stay as they are.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size());
  auto value = values.begin();
  std::size_t at = 0;
  for (std::size_t mark = pattern.find("{}"); mark != std::string_view::npos && value != values.end();
       mark = pattern.find("{}", at)) {
    out.append(pattern.substr(at, mark - at));
    out.append(*value++);
    at = mark + 2;
  }
  out.append(pattern.substr(at));
  return out;
}

std::string name_for_prompt(std::string_view own_name) {
  std::string trimmed = unicode::trim_white_space(own_name);
  return trimmed.empty() ? std::string(UNNAMED_USER) : trimmed;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::size_t chars(std::string_view text) { return unicode::code_point_count(text); }

// ---- Reading the detection array ----

struct RawDetectItem {
  std::string task;
  std::string deadline;
  std::string from;
};

constexpr std::array<std::string_view, 3> RAW_ITEM_KEYS = {"task", "deadline", "from"};

json::Read<RawDetectItem> read_raw_detect_item(const json::Node& node) {
  // Only the object form: an array of three texts is no task.
  if (node.kind != json::Kind::Object) {
    return fail(json::invalid_type(node, "struct RawDetectItem"));
  }
  RawDetectItem out;
  json::Record r(node, "struct RawDetectItem", RAW_ITEM_KEYS);
  r.optional(0, out.task, json::read_string);
  r.optional(1, out.deadline, json::read_string);
  r.optional(2, out.from, json::read_string);
  return r.finish(std::move(out));
}

struct ArrayProblem {
  json::Error error;
  std::string_view category;  // "Syntax", "Eof", "Data" or "Io"
};

Result<std::vector<RawDetectItem>, ArrayProblem> read_detect_array(std::string_view text) {
  json::Read<json::Node> node = json::parse(text);
  if (!node) {
    const bool eof = node.error().message.starts_with("EOF");
    return fail(ArrayProblem{node.error(), eof ? "Eof" : "Syntax"});
  }
  json::Read<std::vector<RawDetectItem>> items =
      json::read_list_of<RawDetectItem>(*node, read_raw_detect_item);
  if (!items) return fail(ArrayProblem{items.error(), "Data"});
  return std::move(items).value();
}

// Whether an array of task objects could start here: "[" then, after white
// space, "{" or "]". A later start that cannot is not worth a parse.
bool could_start_task_array(std::string_view text) {
  std::size_t i = 1;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
    ++i;
  }
  return i < text.size() && (text[i] == '{' || text[i] == ']');
}

std::optional<DetectedTask> accept_task(const RawDetectItem& raw, std::string_view own_name,
                                        std::optional<ClockTime> reference) {
  std::string task = unicode::trim_white_space(raw.task);
  if (task.empty() || chars(task) > DETECT_TASK_MAX_CHARS || has_prompt_placeholder(task)) {
    return std::nullopt;
  }
  std::string deadline = strip_deadline_quotes(raw.deadline);
  if (deadline.empty() || chars(deadline) > DEADLINE_MAX_CHARS ||
      has_prompt_placeholder(deadline)) {
    return std::nullopt;
  }
  std::optional<NormalizedDeadline> normalized = normalize_deadline(deadline, reference);
  if (!normalized) return std::nullopt;

  std::string from = unicode::trim_white_space(raw.from);
  from.erase(0, std::min(from.find_first_not_of('@'), from.size()));
  from = unicode::trim_white_space(from);
  const std::string from_folded = unicode::to_lower(from);
  static constexpr std::array<std::string_view, 5> NOBODY = {"me", "you", "n/a", "none",
                                                             "unknown"};
  const std::string own_folded = unicode::to_lower(unicode::trim_white_space(own_name));
  if (has_prompt_placeholder(from) ||
      std::find(NOBODY.begin(), NOBODY.end(), from_folded) != NOBODY.end() ||
      from_folded == own_folded) {
    from.clear();
  }
  return DetectedTask{.task = std::move(task),
                      .deadline = std::move(normalized->text),
                      .from = std::move(from),
                      .deadline_resolved = normalized->deadline_resolved};
}

// ---- Reconcile lines ----

struct Keyword {
  std::string_view start;
  TrackedChange::Kind kind;
  ActionItemStatus needs;
};

constexpr std::array<Keyword, 4> KEYWORDS = {{
    {"DONE:", TrackedChange::Kind::Done, ActionItemStatus::Pending},
    {"REMOVE:", TrackedChange::Kind::Remove, ActionItemStatus::Pending},
    {"REOPEN:", TrackedChange::Kind::Reopen, ActionItemStatus::Done},
    {"DEADLINE:", TrackedChange::Kind::Deadline, ActionItemStatus::Pending},
}};

constexpr std::size_t RECONCILE_LINE_MIN_BYTES = 5;

std::optional<TrackedChange> read_reconcile_line(std::string_view line,
                                                 std::span<const ActionItem> tasks,
                                                 std::optional<ClockTime> reference) {
  for (const Keyword& keyword : KEYWORDS) {
    if (!line.starts_with(keyword.start)) continue;
    const std::string_view rest = line.substr(keyword.start.size());
    std::optional<ActionItem> item = resolve_tracked_item_number(rest, tasks);
    if (!item || item->status != keyword.needs) return std::nullopt;
    TrackedChange change{.kind = keyword.kind, .id = item->id, .deadline = {}};
    if (keyword.kind != TrackedChange::Kind::Deadline) return change;

    const std::size_t bars = rest.find("||");
    if (bars == std::string_view::npos) return std::nullopt;
    const std::string deadline = strip_deadline_quotes(rest.substr(bars + 2));
    if (deadline.empty() || chars(deadline) > DEADLINE_MAX_CHARS) return std::nullopt;
    std::optional<NormalizedDeadline> normalized = normalize_deadline(deadline, reference);
    if (!normalized) return std::nullopt;
    // A relative time says little once the task has a time of its own.
    if (normalized->deadline_resolved && !item->deadline.empty()) return std::nullopt;
    change.deadline = std::move(normalized->text);
    return change;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> choose_detect_model(std::string_view configured,
                                               std::span<const std::string> listed) {
  std::string model = unicode::trim_white_space(configured);
  if (!model.empty()) {
    if (listed.empty() || std::find(listed.begin(), listed.end(), model) != listed.end()) {
      return model;
    }
  }
  if (listed.empty()) return std::nullopt;
  return listed.front();
}

ai::ChatMessage detector_system_message() {
  return {"system", std::string(DETECTOR_SYSTEM_PROMPT)};
}

std::vector<ai::ChatMessage> build_detect_messages(std::string_view transcript,
                                                   std::string_view own_name, bool is_dm,
                                                   std::span<const ActionItem> tracked) {
  std::string tracked_block;
  if (!tracked.empty()) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < tracked.size(); ++i) {
      const ActionItem& item = tracked[i];
      lines.push_back(item.deadline.empty()
                          ? fmt::format("{}. {}", i + 1, item.description)
                          : fmt::format("{}. {} (deadline: {})", i + 1, item.description,
                                        item.deadline));
    }
    tracked_block = fmt::format("{}\n{}\n", TRACKED_HEADER, join_lines(lines));
  }
  const std::string name = name_for_prompt(own_name);
  return {detector_system_message(),
          {"user", fill(DETECT_USER_TEMPLATE,
                        {name, is_dm ? DM_CONVERSATION_NOTE : GROUP_CONVERSATION_NOTE,
                         EXTRACTOR_INSTRUCTIONS, tracked_block, transcript})}};
}

std::vector<std::string> format_reconcile_task_lines(std::span<const ActionItem> tasks) {
  std::vector<std::string> lines;
  lines.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const ActionItem& item = tasks[i];
    const std::string_view status = item.status == ActionItemStatus::Done ? "done" : "pending";
    const std::string due = item.deadline.empty() ? "" : fmt::format(" (due: {})", item.deadline);
    lines.push_back(fmt::format("{}. [{}] {}{}", i + 1, status, item.description, due));
  }
  return lines;
}

std::vector<ai::ChatMessage> build_reconcile_messages(std::string_view transcript,
                                                      std::string_view own_name,
                                                      std::span<const ActionItem> tasks) {
  const std::string task_text =
      fill(RECONCILE_TASK_TEMPLATE,
           {name_for_prompt(own_name), join_lines(format_reconcile_task_lines(tasks))});
  return {detector_system_message(),
          {"user", fill(RECONCILE_USER_TEMPLATE, {transcript, task_text})}};
}

std::vector<ActionItem> recent_done_items(const ActionItemStore& store, std::string_view key) {
  std::vector<ActionItem> done = retain_done_items_of_conversation(snapshot_action_items(store), key);
  std::stable_sort(done.begin(), done.end(), [](const ActionItem& a, const ActionItem& b) {
    return a.detected_at > b.detected_at;
  });
  if (done.size() > RECENT_DONE_MAX) done.resize(RECENT_DONE_MAX);
  return done;
}

std::optional<ClockTime> conversation_reference_time(std::span<const Message> messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    const std::string label = unicode::trim_white_space(it->time);
    if (!label.empty()) return parse_clock_time_label(label);
  }
  return std::nullopt;
}

std::string call_timed_out_text(std::chrono::seconds limit) {
  return fmt::format("AI call timed out after {}s", limit.count());
}

Result<std::string> complete_with_timeout(std::string_view endpoint, std::string_view model,
                                          std::vector<ai::ChatMessage> messages,
                                          std::chrono::seconds limit, std::stop_token stop) {
  // The deadline goes to the client itself, so that the exchange and its
  // connection end with the limit instead of running on unseen.
  ai::CompletionCall call{
      .endpoint = std::string(endpoint),
      .model = std::string(model),
      .messages = std::move(messages),
      .abort = ai::StreamAbort{std::move(stop), std::chrono::steady_clock::now() + limit},
  };
  Result<std::string> reply = ai::stream_chat_completion(call);
  if (!reply && reply.error() == ai::STREAM_DEADLINE_ERROR) return fail(call_timed_out_text(limit));
  return reply;
}

bool has_prompt_placeholder(std::string_view text) {
  static constexpr std::array<std::string_view, 6> MARKS = {
      "<deadline>", "<from>", "<assigner>", "<description>", "<task>", "<br>"};
  return std::any_of(MARKS.begin(), MARKS.end(),
                     [&](std::string_view mark) { return text.find(mark) != std::string_view::npos; });
}

bool is_near_duplicate_task(std::string_view a, std::string_view b) {
  const std::string first = unicode::to_lower(unicode::trim_white_space(a));
  const std::string second = unicode::to_lower(unicode::trim_white_space(b));
  if (first == second) return true;
  const std::size_t first_chars = chars(first);
  const std::size_t second_chars = chars(second);
  const bool first_shorter = first_chars <= second_chars;
  const std::string& shorter = first_shorter ? first : second;
  const std::string& longer = first_shorter ? second : first;
  if ((first_shorter ? first_chars : second_chars) < NEAR_DUPLICATE_MIN_CHARS) return false;
  return longer.find(shorter) != std::string::npos;
}

std::string strip_deadline_quotes(std::string_view deadline) {
  std::string text = unicode::trim_white_space(deadline);
  const std::size_t start = text.find_first_not_of("'\"");
  if (start == std::string::npos) return {};
  const std::size_t end = text.find_last_not_of("'\"");
  return unicode::trim_white_space(std::string_view(text).substr(start, end - start + 1));
}

std::vector<DetectedTask> parse_detect_reply(std::string_view reply, std::string_view own_name,
                                             std::optional<ClockTime> reference) {
  const std::size_t first = reply.find('[');
  const std::size_t last = reply.rfind(']');
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) return {};

  std::optional<std::vector<RawDetectItem>> raw;
  std::optional<ArrayProblem> first_problem;
  // Each try reads to the last "]", so the tries are bounded: a reply full
  // of "[{" would otherwise cost one whole read per bracket.
  std::size_t tries = 0;
  for (std::size_t start = first; start != std::string_view::npos && start < last &&
                                  tries < DETECT_ARRAY_MAX_TRIES;
       start = reply.find('[', start + 1)) {
    const std::string_view cut = reply.substr(start, last - start + 1);
    if (start != first && !could_start_task_array(cut)) continue;
    ++tries;
    auto read = read_detect_array(cut);
    if (read) {
      raw = std::move(read).value();
      break;
    }
    if (!first_problem) first_problem = read.error();
  }
  if (!raw) {
    if (first_problem) {
      log::warn(ACTION_DETECT_LOG_TARGET,
                "[reminder] detect JSON parse failed (line {}, col {}, {}); 0 items",
                first_problem->error.pos.line, first_problem->error.pos.column,
                first_problem->category);
    }
    return {};
  }

  std::vector<DetectedTask> accepted;
  for (const RawDetectItem& item : *raw) {
    if (accepted.size() >= DETECT_REPLY_MAX_TASKS) break;
    std::optional<DetectedTask> task = accept_task(item, own_name, reference);
    if (!task) continue;
    const bool repeated = std::any_of(accepted.begin(), accepted.end(), [&](const DetectedTask& a) {
      return is_near_duplicate_task(a.task, task->task);
    });
    if (!repeated) accepted.push_back(std::move(*task));
  }
  return accepted;
}

DetectApplied apply_detected_tasks(ActionItemStore& store, std::string_view key,
                                   std::span<const ActionItem> tracked,
                                   std::span<const DetectedTask> tasks, std::int64_t now) {
  DetectApplied applied;
  for (const DetectedTask& task : tasks) {
    auto match = std::find_if(tracked.begin(), tracked.end(), [&](const ActionItem& item) {
      return is_near_duplicate_task(item.description, task.task);
    });
    if (match != tracked.end()) {
      if (!task.deadline.empty() && task.deadline != match->deadline && !task.deadline_resolved) {
        if (set_action_item_deadline(store, match->id, task.deadline)) {
          ++applied.deadlines_moved;
        } else {
          log::warn(REMINDER_LOOP_LOG_TARGET, "[reminder] set_deadline: no tracked item id={}",
                    match->id);
        }
      }
      continue;
    }
    // No id left: nothing was added, so nothing to save for it.
    if (add_action_item(store, task.task, std::string(key), task.from, task.deadline, now)) {
      ++applied.added;
    }
  }
  return applied;
}

std::optional<ActionItem> resolve_tracked_item_number(std::string_view text,
                                                      std::span<const ActionItem> tasks) {
  const std::string number = unicode::trim_white_space(text.substr(0, text.find("||")));
  std::string_view digits = number;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::size_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
    if (n > tasks.size()) return std::nullopt;  // also keeps n from overflowing
  }
  if (n == 0) return std::nullopt;
  return tasks[n - 1];
}

std::vector<TrackedChange> parse_reconcile_reply(std::string_view reply,
                                                 std::span<const ActionItem> tasks,
                                                 std::optional<ClockTime> reference) {
  std::vector<TrackedChange> changes;
  std::size_t at = 0;
  while (at <= reply.size()) {
    std::size_t end = reply.find('\n', at);
    if (end == std::string_view::npos) end = reply.size();
    std::string_view raw = reply.substr(at, end - at);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    at = end + 1;

    const std::string line = unicode::trim_white_space(raw);
    if (line.size() < RECONCILE_LINE_MIN_BYTES) continue;
    std::optional<TrackedChange> change = read_reconcile_line(line, tasks, reference);
    if (!change) continue;
    auto same = std::find_if(changes.begin(), changes.end(),
                             [&](const TrackedChange& c) { return c.id == change->id; });
    if (same == changes.end()) {
      changes.push_back(std::move(*change));
    } else if (change->kind > same->kind) {
      *same = std::move(*change);
    }
  }
  return changes;
}

bool apply_tracked_change(ActionItemStore& store, const TrackedChange& change) {
  switch (change.kind) {
    case TrackedChange::Kind::Done:
      return set_action_item_status(store, change.id, ActionItemStatus::Done);
    case TrackedChange::Kind::Remove:
      return set_action_item_status(store, change.id, ActionItemStatus::Cancelled);
    case TrackedChange::Kind::Reopen:
      return set_action_item_status(store, change.id, ActionItemStatus::Pending);
    case TrackedChange::Kind::Deadline:
      return set_action_item_deadline(store, change.id, change.deadline);
  }
  return false;
}

}  // namespace talvex
