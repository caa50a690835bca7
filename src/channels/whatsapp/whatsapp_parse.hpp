#pragma once
// The text rules the WhatsApp code shares: clock-time tokens and the split of
// a row label into content and time, direction marks, white space, phone
// numbers, display names and the name prefixes a row's text may carry.
//
// Texts are UTF-8; positions are byte offsets on character boundaries. White
// space is every character with the Unicode White_Space property.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channels/chat_records.hpp"

namespace talvex {

// One parsed row before it becomes a message.
struct WhatsappRow {
  std::string text;
  std::string time;
  std::string author;  // empty when the row names no sender
  bool is_self = false;

  bool operator==(const WhatsappRow&) const = default;
};

// The author of the user's own rows when no own name is configured.
inline constexpr std::string_view WHATSAPP_OWN_AUTHOR = "You";

// White space removed at both ends. Bytes that are not UTF-8 stay as they
// are (they are no white space).
std::string trim_text(std::string_view text);

// U+200E, U+200F, U+2068 and U+2069 removed, then trimmed.
std::string strip_direction_marks(std::string_view text);
// The words joined with single spaces.
std::string collapse_whitespace(std::string_view text);
// Each U+FFFC (an embedded object: emoji image, media) read as a space.
std::string collapse_object_replacement_text(std::string_view text);

// Start offsets of clock-time tokens ("9:30", "12:01"), in text order.
std::vector<std::size_t> find_time_tokens(std::string_view text);
// The token's end, with " AM" / " PM" / " am" / " pm" when they follow.
std::size_t end_of_time_token(std::string_view text, std::size_t start);
// (content, time) at the label's last clock time; none without one. What
// follows the time ("Read", "Edited") is dropped.
std::optional<std::pair<std::string, std::string>> split_row_label_time(std::string_view label);
// Whether split_row_label_time would split the label, without the parts.
bool label_has_time(std::string_view label);

// The same rules as views into the text they are given, for the row
// parser, which reads each row without copying its texts on the way.
struct RowLabelParts {
  std::string_view content;
  std::string_view time;
};
// Views into the label, or into `scratch` when the label holds direction
// marks.
std::optional<RowLabelParts> split_row_label_parts(std::string_view label, std::string& scratch);
std::string_view trim_text_view(std::string_view text);
std::optional<std::pair<std::string_view, std::string_view>> split_leading_phone_number_view(
    std::string_view text);
std::optional<std::string_view> strip_name_prefix_view(std::string_view text,
                                                       std::string_view prefix);
std::string_view strip_author_colon_prefix_view(std::string_view text, std::string_view name);

// "view once" or "disappearing message", ASCII letters compared without case.
bool is_ephemeral_marker(std::string_view text);
// is_ephemeral_marker (strip_direction_marks (text)).
bool is_ephemeral_after_marks(std::string_view text);
// "+" and then only digits, spaces and "(),-." with at least six digits.
bool looks_like_phone_number(std::string_view text);
// Without "Maybe " / "~" (how WhatsApp marks names that are not contacts);
// a phone number reduced to its digits and "+", comma-separated numbers
// joined with a blank.
std::string normalize_display_name(std::string_view text);
// A phone number at the text's start and what follows it.
std::optional<std::pair<std::string, std::string>> split_leading_phone_number(
    std::string_view text);
// The rest after `prefix` when the prefix ends at a word's end.
std::optional<std::string> strip_name_prefix(std::string_view text, std::string_view prefix);
// The text after "name:", else the text unchanged.
std::string strip_author_colon_prefix(std::string_view text, std::string_view name);

// `own_name` is already trimmed and non-empty when given.
Message build_whatsapp_message(WhatsappRow row, const std::optional<std::string>& own_name);

}  // namespace talvex
