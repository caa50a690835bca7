#include "channels/slack/slack_parse.hpp"

#include <limits>

#include <unicode/utf8.h>

#include "base/unicode.hpp"

namespace talvex {

namespace {

constexpr std::string_view CONVERSATION_ROW_PREFIX = "message-list_";
constexpr std::string_view THREAD_ROW_MARK = "-thread-list-Thread_";
constexpr std::string_view ROW_CLASS = "c-message_kit__hover";
constexpr std::string_view SENDER_CLASS = "c-message__sender_button";
constexpr std::string_view TIME_CLASS = "c-timestamp";
constexpr std::string_view ACTIONS_CLASS = "c-message_actions__container";
constexpr std::string_view TEXT_ROLE = "Text";
constexpr std::string_view REPLIES = " replies";

bool is_word_char(char32_t c) { return c == U'_' || unicode::is_alphanumeric(c); }

std::vector<const UiaNode*> message_lists(const UiaNode& root) {
  std::vector<const UiaNode*> lists;
  collect_slack_message_lists(root, 0, lists);
  return lists;
}

// Where " (" + marker starts in the label (the label lower-cased from there
// on), and where the marker ends in the label itself; `end` is none when
// lower-casing made the marker end inside a character of the label.
struct MarkerPlace {
  std::size_t start = 0;
  std::optional<std::size_t> end;
};

// Positions are taken on the label itself, never on its lower-cased copy:
// full lower-casing can change lengths ("İ" becomes two characters), so an
// offset into the copy can cut the label anywhere.
std::optional<MarkerPlace> find_marker_place(std::string_view label, std::string_view marker) {
  const std::string needle = std::string(" (") + std::string(marker);
  // Only a blank lower-cases to a blank and only "(" to "(", so the marker
  // can start only where the label itself holds " (".
  for (std::size_t at = label.find(" ("); at != std::string_view::npos;
       at = label.find(" (", at + 1)) {
    if (!unicode::to_lower(label.substr(at)).starts_with(needle)) continue;
    MarkerPlace place{at, std::nullopt};
    // The marker ends at the first character boundary whose lower-cased
    // prefix is as long as the needle; past it, it ends inside a character.
    for (std::size_t end = at; end < label.size();) {
      unicode::next_code_point(label, end);
      const std::size_t lowered = unicode::to_lower(label.substr(at, end - at)).size();
      if (lowered == needle.size()) place.end = end;
      if (lowered >= needle.size()) break;
    }
    return place;
  }
  return std::nullopt;
}

bool all_alphanumeric(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!unicode::is_alphanumeric(unicode::next_code_point(text, at))) return false;
  }
  return true;
}

// What follows the marker accepts the name: ")" or ", word)".
bool accepts_after_marker(std::string_view label, std::size_t end) {
  if (end >= label.size()) return false;
  if (label[end] == ')') return true;
  if (label[end] != ',') return false;
  const std::size_t close = label.find(')', end + 1);
  if (close == std::string_view::npos) return false;
  const std::string between = unicode::trim_white_space(label.substr(end + 1, close - end - 1));
  return !between.empty() && all_alphanumeric(between);
}

// The row's texts as collect_slack_row_texts gives them, joined with one
// blank: a label of valid UTF-8 goes in without a copy of its own.
void join_slack_row_texts(const UiaNode& node, std::size_t depth, std::string& joined) {
  if (slack_has_class(node, ACTIONS_CLASS)) return;
  if (node.role == TEXT_ROLE) {
    std::string repaired;
    std::optional<std::string_view> label = unicode::trim_white_space_view(node.name);
    if (!label) label = repaired = unicode::trim_white_space(node.name);
    if (!label->empty()) {
      if (!joined.empty()) joined += ' ';
      joined += *label;
    }
  }
  if (depth >= UIA_DEPTH_LIMIT) return;
  for (const UiaNode& child : node.children) join_slack_row_texts(child, depth + 1, joined);
}

std::optional<std::string> self_name_in(const UiaNode& node, std::string_view marker) {
  // Nearly no name holds the marker at all; only the ones that may are
  // lower-cased.
  if (unicode::lowered_may_contain(node.name, marker) &&
      contains_whole_word(unicode::to_lower(node.name), marker)) {
    if (std::optional<std::string> name = name_before_you_marker(node.name, marker)) {
      std::optional<MarkerPlace> place = find_marker_place(node.name, marker);
      if (place && place->end && accepts_after_marker(node.name, *place->end)) return name;
    }
  }
  for (const UiaNode& child : node.children) {
    if (auto found = self_name_in(child, marker)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::string slack_label(const UiaNode& node) { return unicode::trim_white_space(node.name); }


bool slack_has_class(const UiaNode& node, std::string_view token) {
  return has_class_token(node.class_name, token);
}

bool slack_subtree_has_class(const UiaNode& node, std::string_view token, std::size_t depth) {
  if (slack_has_class(node, token)) return true;
  if (depth >= UIA_DEPTH_LIMIT) return false;
  for (const UiaNode& child : node.children) {
    if (slack_subtree_has_class(child, token, depth + 1)) return true;
  }
  return false;
}

bool is_slack_message_row(const UiaNode& node) {
  const std::string_view id = node.automation_id;
  const bool row_id =
      id.starts_with(CONVERSATION_ROW_PREFIX) || id.find(THREAD_ROW_MARK) != std::string_view::npos;
  return row_id && slack_subtree_has_class(node, ROW_CLASS, 0);
}

void collect_slack_message_lists(const UiaNode& node, std::size_t depth,
                                 std::vector<const UiaNode*>& out) {
  for (const UiaNode& child : node.children) {
    if (is_slack_message_row(child)) {
      out.push_back(&node);
      return;
    }
  }
  if (depth >= UIA_DEPTH_LIMIT) return;
  for (const UiaNode& child : node.children) collect_slack_message_lists(child, depth + 1, out);
}

void collect_slack_message_rows(const UiaNode& node, std::size_t depth,
                                std::vector<const UiaNode*>& out) {
  if (is_slack_message_row(node)) {
    out.push_back(&node);
    return;
  }
  if (depth >= UIA_DEPTH_LIMIT) return;
  for (const UiaNode& child : node.children) collect_slack_message_rows(child, depth + 1, out);
}

const UiaNode* find_slack_node_by_class(const UiaNode& node, std::string_view token,
                                        std::size_t depth) {
  if (slack_has_class(node, token)) return &node;
  if (depth >= UIA_DEPTH_LIMIT) return nullptr;
  for (const UiaNode& child : node.children) {
    if (const UiaNode* hit = find_slack_node_by_class(child, token, depth + 1)) return hit;
  }
  return nullptr;
}

void collect_slack_row_texts(const UiaNode& node, std::size_t depth,
                             std::vector<std::string>& out) {
  if (slack_has_class(node, ACTIONS_CLASS)) return;
  if (node.role == TEXT_ROLE) {
    if (std::string label = slack_label(node); !label.empty()) out.push_back(std::move(label));
  }
  if (depth >= UIA_DEPTH_LIMIT) return;
  for (const UiaNode& child : node.children) collect_slack_row_texts(child, depth + 1, out);
}

std::vector<Message> parse_slack_message_list(const UiaNode& list, UnnamedLeadRows lead) {
  std::vector<const UiaNode*> rows;
  collect_slack_message_rows(list, 0, rows);
  std::vector<Message> messages;
  std::string carried;
  for (const UiaNode* row : rows) {
    if (messages.size() >= SLACK_MESSAGE_CAP) break;
    const UiaNode* sender = find_slack_node_by_class(*row, SENDER_CLASS);
    const UiaNode* time = find_slack_node_by_class(*row, TIME_CLASS);
    std::string author = sender != nullptr ? slack_label(*sender) : std::string();
    if (!author.empty()) {
      carried = author;
    } else if (carried.empty()) {
      if (lead == UnnamedLeadRows::drop) continue;
    } else {
      author = carried;
    }
    std::string joined;
    join_slack_row_texts(*row, 0, joined);
    Message message;
    message.author = std::move(author);
    message.time = time != nullptr ? slack_label(*time) : std::string();
    // Trimmed labels of valid UTF-8 joined by blanks: already as trimming
    // would leave them.
    message.text = std::move(joined);
    messages.push_back(std::move(message));
  }
  return messages;
}

SlackListPick select_and_parse_slack_list(const UiaNode& root, std::string_view asked_scope) {
  const std::vector<const UiaNode*> lists = message_lists(root);
  SlackListPick pick;
  if (asked_scope == "thread" || (asked_scope == "auto" && lists.size() >= 2)) {
    pick.scope = Scope::thread;
    if (lists.size() >= 2) {
      pick.messages = parse_slack_message_list(*lists.back());
      pick.found = true;
    }
    return pick;
  }
  pick.scope = Scope::channel;
  pick.found = true;
  if (!lists.empty()) pick.messages = parse_slack_message_list(*lists.front());
  return pick;
}

std::optional<std::uint64_t> parse_replies_count(std::string_view text) {
  const std::size_t at = text.find(REPLIES);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view before = text.substr(0, at);
  std::size_t start = before.size();
  while (start > 0 && before[start - 1] >= '0' && before[start - 1] <= '9') --start;
  const std::string_view digits = before.substr(start);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  for (char d : digits) {
    const auto digit = static_cast<std::uint64_t>(d - '0');
    if (value > (MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> find_slack_reply_count(const UiaNode& node, std::size_t depth,
                                                    std::size_t& budget) {
  if (budget == 0) return std::nullopt;
  --budget;
  if (std::string label = slack_label(node); !label.empty()) {
    if (auto count = parse_replies_count(label)) return count;
  }
  if (depth >= UIA_DEPTH_LIMIT) return std::nullopt;
  for (const UiaNode& child : node.children) {
    if (budget == 0) break;
    if (auto count = find_slack_reply_count(child, depth + 1, budget)) return count;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> slack_thread_reply_total(const UiaNode& root) {
  const std::vector<const UiaNode*> lists = message_lists(root);
  if (lists.size() < 2) return std::nullopt;
  const UiaNode& pane = *lists.back();
  if (std::string label = slack_label(pane); !label.empty()) {
    if (auto count = parse_replies_count(label)) return count;
  }
  std::size_t budget = SLACK_REPLY_COUNT_BUDGET;
  return find_slack_reply_count(pane, 0, budget);
}

bool contains_whole_word(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + word.size())) {
    const bool clear_before = at == 0 || !is_word_char(unicode::previous_code_point(text, at));
    std::size_t after = at + word.size();
    const bool clear_after = after >= text.size() || !is_word_char(unicode::next_code_point(text, after));
    if (clear_before && clear_after) return true;
  }
  return false;
}

std::optional<std::string> name_before_you_marker(std::string_view label,
                                                  std::string_view marker) {
  std::optional<MarkerPlace> place = find_marker_place(label, marker);
  if (!place) return std::nullopt;
  std::string name = unicode::trim_white_space(label.substr(0, place->start));
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> find_slack_self_name(const UiaNode& root, std::string_view marker) {
  const std::string m = unicode::to_lower(unicode::trim_white_space(marker));
  if (m.empty()) return std::nullopt;
  return self_name_in(root, m);
}

std::optional<std::string> slack_title_label(std::string_view title) {
  if (unicode::trim_white_space(title).empty()) return std::nullopt;
  const std::size_t cut = title.find(" - ");
  return unicode::trim_white_space(title.substr(0, cut));
}

}  // namespace talvex
