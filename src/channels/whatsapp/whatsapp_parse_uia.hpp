#pragma once
// The rows of WhatsApp's message list, as a snapshot holds them, turned into
// messages. A row is a "DataItem" whose subtree holds the bubble (a Group
// named with the text and the clock time), the sender's button, and on the
// user's own messages the delivery tick (class token "x1rv0e52").
//
// Every search below a node visits descendants in pre-order and goes at most
// WHATSAPP_SEARCH_DEPTH levels below the node it starts from.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channels/chat_records.hpp"
#include "channels/uia.hpp"

namespace talvex {

inline constexpr std::size_t WHATSAPP_SEARCH_DEPTH = 60;
// The delivery tick, shown only on the user's own messages.
inline constexpr std::string_view WHATSAPP_TICK_CLASS = "x1rv0e52";

inline constexpr std::string_view WHATSAPP_EPHEMERAL_TEXT = "[ephemeral message]";
inline constexpr std::string_view WHATSAPP_MEDIA_TEXT = "[media]";

// The sender's name as shown, and as a display name.
struct WhatsappAuthor {
  std::string raw;
  std::string normalized;

  bool operator==(const WhatsappAuthor&) const = default;
};

// `class_name` split at white space holds `token` exactly.
bool has_class_token(const UiaNode& node, std::string_view token);

// Own names are already trimmed and non-empty when given.
std::vector<Message> parse_whatsapp_rows(const UiaNode& list,
                                         const std::optional<std::string>& own_name);
std::optional<Message> parse_whatsapp_row(const UiaNode& row,
                                          const std::optional<std::string>& own_name);

std::string row_label(const UiaNode& row);
// Whether split_row_label_time (row_label (row)) gives a result; the label is
// built only when no named node holds the time.
bool row_label_has_time(const UiaNode& row);
std::optional<std::string> find_timed_label_node(const UiaNode& row);
std::string assemble_row_label(const UiaNode& row);
std::vector<std::string> collect_row_texts(const UiaNode& row);

std::optional<WhatsappAuthor> find_row_author(const UiaNode& row);
std::optional<std::string> find_author_button_name(const UiaNode& row);

bool subtree_has_tick_class(const UiaNode& node);
bool has_image_outside_tick(const UiaNode& node);

// `width` is the row's; 0 or less: widths are not compared.
const UiaNode* find_bubble_group(const UiaNode& row, double width);
const UiaNode* widest_group_narrower_than(const UiaNode& row, double width);

}  // namespace talvex
