#include "ai/ai_transcript.hpp"

#include <algorithm>
#include <set>

#include "channels/today_cut.hpp"
#include "base/unicode.hpp"

namespace talvex {

namespace {

std::string or_question_mark(std::string_view value) {
  return value.empty() ? std::string("?") : std::string(value);
}

template <class Range>
std::string join(const Range& parts, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) out += separator;
    out += part;
    first = false;
  }
  return out;
}

}  // namespace

std::string escape_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR LF pair is one break, hence one escape.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string format_reaction_labels(const Reaction& reaction) {
  std::string out = reaction.emoji;
  out += ' ';
  out += reaction.reactors.empty() ? std::to_string(reaction.count) : join(reaction.reactors, ", ");
  return out;
}

std::string format_reactions_suffix(std::span<const Reaction> reactions) {
  if (reactions.empty()) return {};
  std::vector<std::string> labels;
  labels.reserve(reactions.size());
  for (const Reaction& reaction : reactions) labels.push_back(format_reaction_labels(reaction));
  return "  [reactions: " + join(labels, " \u00B7 ") + "]";
}

std::string format_transcript_line(const Message& message, TranscriptFormat format) {
  std::string time = message.time;
  std::string author = message.author;
  std::string text = message.text;
  if (format.escape_newlines) {
    time = escape_line_breaks(time);
    author = escape_line_breaks(author);
    text = escape_line_breaks(text);
  }
  if (!format.with_time) return author + ": " + text;

  std::string line = "[" + or_question_mark(time) + "] " + or_question_mark(author) + ": " + text;
  if (format.with_reactions) line += format_reactions_suffix(message.reactions);
  return line;
}

std::string format_transcript(std::span<const Message> messages, TranscriptFormat format) {
  std::vector<std::string> lines;
  lines.reserve(messages.size());
  for (const Message& message : messages) lines.push_back(format_transcript_line(message, format));
  return join(lines, "\n");
}

std::string list_distinct_speakers(std::span<const Message> messages) {
  std::set<std::string> seen;  // lower-case keys
  std::vector<std::string> names;
  for (const Message& message : messages) {
    std::string name = unicode::trim_white_space(message.author);
    if (name.empty()) continue;
    if (seen.insert(unicode::to_lower(name)).second) names.push_back(std::move(name));
  }
  // std::string compares as unsigned bytes: UTF-8 byte order is code-point order.
  std::sort(names.begin(), names.end());
  return join(names, ", ");
}

std::vector<Message> select_prompt_messages(std::span<const Message> messages, Scope scope,
                                            std::optional<PopupAction> action) {
  if (scope == Scope::channel) messages = find_today_start(messages);
  const std::size_t n = messages.size();
  const bool long_summary = action == PopupAction::Summarize &&
                            (scope == Scope::thread || scope == Scope::focused_conversation) &&
                            n > PROMPT_WINDOW;

  std::vector<Message> window;
  if (long_summary) {
    window.reserve(PROMPT_WINDOW + 1);
    window.push_back(messages.front());
  }
  std::span<const Message> tail = n > PROMPT_WINDOW ? messages.last(PROMPT_WINDOW) : messages;
  window.insert(window.end(), tail.begin(), tail.end());
  return window;
}

}  // namespace talvex
