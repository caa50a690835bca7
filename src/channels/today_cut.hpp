#pragma once
// Drops a channel read's backlog of earlier days. Today's first message is
// recognised only by the chat app's own time label ("Today", "today 9:41",
// "TODAY, ..."); when no label says so, everything stays.

#include <span>
#include <string_view>

#include "channels/chat_records.hpp"

namespace talvex {

// The label begins with the word today: its first five bytes spell it in any
// ASCII case and the word ends there (end of text, or a sixth byte that is
// not an ASCII letter, digit or underscore). Nothing is trimmed first.
bool is_today_label(std::string_view time);

// The tail from the first today message on, or all messages when none is.
std::span<const Message> find_today_start(std::span<const Message> messages);

// Cuts a read that reports the scope `channel` to today's messages and sets
// `coverage.read` to what is kept; other scopes, and reads with nothing to
// drop, come back unchanged.
ConversationRead cut_channel_read_to_today(ConversationRead read);

}  // namespace talvex
