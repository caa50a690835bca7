#pragma once
// Zalo's message view and window as snapshots: the bubbles (rows) found by
// their AutomationId prefixes, the numeric sender id each row carries, the
// display names learned from the first text of each run of rows by one
// sender, the lines kept in a message, the time labels, and the
// conversation's name from the message box's placeholder. Pure functions of
// the snapshot.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/chat_records.hpp"
#include "channels/uia.hpp"

namespace talvex {

// What Zalo's Vietnamese interface shows in the message box before the
// conversation's name; the reader takes the name from it and the inserter
// recognises the box by it. 26 bytes.
inline constexpr std::string_view ZALO_COMPOSER_PLACEHOLDER = "Nhập @, tin nhắn tới";
static_assert(ZALO_COMPOSER_PLACEHOLDER.size() == 26);

inline constexpr std::string_view ZALO_MESSAGE_VIEW_PREFIX = "messageView";
inline constexpr std::string_view ZALO_ROW_PREFIX = "bb_msg_id_";

// One message bubble: the numeric sender id (empty when the bubble carries
// none) and its visible texts in tree order, each trimmed and non-empty.
struct ZaloRow {
  std::string sender_id;
  std::vector<std::string> texts;

  bool operator==(const ZaloRow&) const = default;
};

// Sender id → display name, for one read.
using ZaloNames = std::map<std::string, std::string>;

// Pre-order; a row's subtree is not searched for further rows.
std::vector<const UiaNode*> collect_zalo_message_rows(const UiaNode& message_view);
std::string zalo_sender_id(const UiaNode& row);
std::vector<std::string> collect_zalo_row_texts(const UiaNode& row);
std::vector<ZaloRow> zalo_rows(const UiaNode& message_view);
ZaloNames learn_zalo_names(const std::vector<ZaloRow>& rows);

// U+00A0, U+2007 and U+202F become spaces, then both ends are trimmed.
std::string normalize_zalo_spaces(std::string_view text);
// HH:MM after trimming, hours below 24 and minutes below 60.
bool is_zalo_time_label(std::string_view text);
// False for the lines that are not part of a message body: time labels,
// today/yesterday labels, dates and icon glyphs.
bool keep_zalo_line(std::string_view text);
// Not empty after trimming and made only of private-use characters
// (U+E000 to U+F8FF), which Zalo draws as icons.
bool is_zalo_icon_text(std::string_view text);

std::vector<Message> parse_zalo_messages(const UiaNode& message_view);

// What follows the placeholder prefix in a name whose leading white space is
// removed; none when the name does not start with it.
std::optional<std::string> zalo_placeholder_rest(std::string_view name);
const UiaNode* find_zalo_composer_placeholder(const UiaNode& window);
std::optional<std::string> zalo_conversation_label(const UiaNode& window);

bool has_zalo_message_row(const UiaNode& node);
bool has_zalo_message_view(const UiaNode& node);

}  // namespace talvex
