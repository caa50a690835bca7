#pragma once
// A conversation as the language model reads it: the transcript text, the
// list of who spoke, and the window of messages a popup prompt takes from a
// read. Pure: deterministic, no state, never fails.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/popup_action.hpp"
#include "channels/chat_records.hpp"

namespace talvex {

struct TranscriptFormat {
  bool with_time = false;        // "[time] author: text" instead of "author: text"
  bool with_reactions = false;   // reactions suffix, timed form only
  bool escape_newlines = false;  // time, author and text kept on one line
};

// The popup actions read the timed form with reactions; action detection the
// plain form, one message per line whatever its text holds.
inline constexpr TranscriptFormat POPUP_TRANSCRIPT{
    .with_time = true, .with_reactions = true, .escape_newlines = false};
inline constexpr TranscriptFormat DETECTION_TRANSCRIPT{
    .with_time = false, .with_reactions = false, .escape_newlines = true};

// The most messages a popup prompt carries (a long summary adds the first).
inline constexpr std::size_t PROMPT_WINDOW = 60;

// One line per message, joined by single line feeds, none after the last.
std::string format_transcript(std::span<const Message> messages, TranscriptFormat format);
std::string format_transcript_line(const Message& message, TranscriptFormat format);
// "  [reactions: a · b]", or empty when there are none.
std::string format_reactions_suffix(std::span<const Reaction> reactions);
// "emoji Ann, Bo", or "emoji 3" when nobody is named.
std::string format_reaction_labels(const Reaction& reaction);
// CR LF, lone LF and lone CR each become the two characters `\` `n`.
std::string escape_line_breaks(std::string_view text);

// Trimmed authors, case-insensitively distinct (first form met wins), in
// byte order, joined with ", ".
std::string list_distinct_speakers(std::span<const Message> messages);

// The messages a popup prompt takes: a "channel" read cut to today first,
// then the last 60; a long "thread" or "focused_conversation" summary keeps
// its first message in front of them, since that usually states the topic.
std::vector<Message> select_prompt_messages(std::span<const Message> messages, Scope scope,
                                            std::optional<PopupAction> action);

}  // namespace talvex
