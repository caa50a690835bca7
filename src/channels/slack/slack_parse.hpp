#pragma once
// Slack's accessibility tree read as messages: message lists and rows, row
// texts, sender and time, the reply count of a thread, and the user's own
// display name. Pure functions over a snapshot (`UiaNode`); the plain read
// and the full-thread reader share them.
//
// Slack's vocabulary, compared exactly: row automation ids start with
// "message-list_" (conversation) or contain "-thread-list-Thread_" (thread
// pane); rows carry the class token "c-message_kit__hover" on themselves or
// below. Walks stop at depth 200.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/chat_records.hpp"
#include "channels/uia.hpp"

namespace talvex {

// A list keeps at most this many messages.
inline constexpr std::size_t SLACK_MESSAGE_CAP = 300;
// The reply-count search of the full-thread reader starts with this budget.
inline constexpr std::size_t SLACK_REPLY_COUNT_BUDGET = 20000;

// The name trimmed; empty when it is blank.
std::string slack_label(const UiaNode& node);
bool slack_has_class(const UiaNode& node, std::string_view token);

bool slack_subtree_has_class(const UiaNode& node, std::string_view token, std::size_t depth = 0);
bool is_slack_message_row(const UiaNode& node);
// Nodes with a message row among their direct children, in document order.
void collect_slack_message_lists(const UiaNode& node, std::size_t depth,
                                 std::vector<const UiaNode*>& out);
void collect_slack_message_rows(const UiaNode& node, std::size_t depth,
                                std::vector<const UiaNode*>& out);
const UiaNode* find_slack_node_by_class(const UiaNode& node, std::string_view token,
                                        std::size_t depth = 0);
// Labels of the row's Text nodes, skipping its action bar.
void collect_slack_row_texts(const UiaNode& node, std::size_t depth,
                             std::vector<std::string>& out);

// What to do with rows above the first named sender of a list. A plain read
// drops them; the full-thread reader keeps them with an empty author, since
// the top rows of each viewport are continuations whose sender scrolled out
// and whose author a later pass (or the author fill) supplies.
enum class UnnamedLeadRows { drop, keep };

std::vector<Message> parse_slack_message_list(const UiaNode& list,
                                              UnnamedLeadRows lead = UnnamedLeadRows::drop);

struct SlackListPick {
  std::vector<Message> messages;
  Scope scope = Scope::channel;  // the scope applied: channel or thread
  bool found = false;
};

// The thread pane is the last of at least two lists; anything else reads the
// first list as the channel.
SlackListPick select_and_parse_slack_list(const UiaNode& root, std::string_view asked_scope);

// "12 replies" and "Thread: 12 replies" give 12; "1 reply" and "12+ replies"
// give none.
std::optional<std::uint64_t> parse_replies_count(std::string_view text);
// Pre-order; each visited node takes one unit of the shared budget.
std::optional<std::uint64_t> find_slack_reply_count(const UiaNode& node, std::size_t depth,
                                                    std::size_t& budget);
// The reply count of the open thread pane, none without one.
std::optional<std::uint64_t> slack_thread_reply_total(const UiaNode& root);

// `word` occurs in `text` with no letter, digit or "_" right before or after.
bool contains_whole_word(std::string_view text, std::string_view word);
// The label before its first " (" + `marker` (lower-cased from there on),
// trimmed; none when that is empty or there is no such place. `marker` is
// already lower-cased.
std::optional<std::string> name_before_you_marker(std::string_view label,
                                                  std::string_view marker);
// The user's own name: the first node, pre-order, named like "Lan (you)" or
// "Lan (You, admin)".
std::optional<std::string> find_slack_self_name(const UiaNode& root, std::string_view marker);

// The conversation's label from the window title: the part before the first
// " - ", trimmed; none for a blank title.
std::optional<std::string> slack_title_label(std::string_view title);

}  // namespace talvex
