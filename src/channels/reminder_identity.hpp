#pragma once
// Who the user is in a captured conversation, for the reminders: the own
// name guessed from a direct conversation's authors, the own messages
// marked by that name, the name the prompts call the user, and whether a
// message speaks to the user (their own message, a mention of everybody or
// of their name). Pure functions over chat records.
//
// Lower-casing is the full Unicode mapping of the whole text; trimming
// removes Unicode white space at both ends.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "channels/chat_records.hpp"

namespace talvex {

// What an own message is called when the user's name is not known.
inline constexpr std::string_view FALLBACK_DISPLAY_NAME = "Me";

// The partner's name is the label without a trailing "(DM)"; the own name
// is the one other author (case-insensitively distinct, blank authors
// skipped). None without a label, with an empty partner name, or with no
// or several other authors.
std::optional<std::string> infer_dm_self_name(const std::optional<std::string>& label,
                                              std::span<const Message> messages);

// The own name trimmed, when it is there and not blank.
std::optional<std::string> usable_own_name(const std::optional<std::string>& own_name);

// Marks as own every message whose trimmed, lower-cased author equals the
// trimmed, lower-cased own name; messages already own stay own.
void mark_own_messages(std::vector<Message>& messages, const std::optional<std::string>& own_name);

// The usable own name, else "Me".
std::string capture_display_name(const std::optional<std::string>& own_name);

// "@here", "@everyone", "@channel" or "@all" in the lower-cased text, at an
// occurrence followed by the end or by a character that is neither a letter
// nor a digit of any script nor "_".
bool mentions_everybody(std::string_view text);

// "@" followed by the lower-cased, trimmed own name anywhere in the
// lower-cased text (a plain substring test). False without a usable name.
bool mentions_own_name(std::string_view text, const std::optional<std::string>& own_name);

}  // namespace talvex
