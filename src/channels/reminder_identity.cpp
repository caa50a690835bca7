#include "channels/reminder_identity.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <unicode/utf8.h>

#include "base/unicode.hpp"

namespace talvex {
namespace {

constexpr std::string_view DM_MARK = "(DM)";

std::string folded(std::string_view text) {
  return unicode::to_lower(unicode::trim_white_space(text));
}

// The first character at `at`, as a code point; invalid bytes read as U+FFFD.
char32_t code_point_at(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto i = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(bytes, i, length, c);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool ends_mention(std::string_view text, std::size_t end) {
  if (end >= text.size()) return true;
  const char32_t next = code_point_at(text, end);
  return next != U'_' && !unicode::is_alphanumeric(next);
}

}  // namespace

std::optional<std::string> infer_dm_self_name(const std::optional<std::string>& label,
                                              std::span<const Message> messages) {
  if (!label) return std::nullopt;
  std::string partner = unicode::trim_white_space(*label);
  if (partner.ends_with(DM_MARK)) partner.resize(partner.size() - DM_MARK.size());
  partner = unicode::trim_white_space(partner);
  if (partner.empty()) return std::nullopt;
  const std::string partner_folded = unicode::to_lower(partner);

  std::vector<std::string> authors;
  std::vector<std::string> authors_folded;
  for (const Message& message : messages) {
    std::string author = unicode::trim_white_space(message.author);
    if (author.empty()) continue;
    std::string author_folded = unicode::to_lower(author);
    if (author_folded == partner_folded) continue;
    if (std::find(authors_folded.begin(), authors_folded.end(), author_folded) !=
        authors_folded.end()) {
      continue;
    }
    authors.push_back(std::move(author));
    authors_folded.push_back(std::move(author_folded));
    // A second author already settles it.
    if (authors.size() > 1) return std::nullopt;
  }
  if (authors.size() != 1) return std::nullopt;
  return authors.front();
}

std::optional<std::string> usable_own_name(const std::optional<std::string>& own_name) {
  if (!own_name) return std::nullopt;
  std::string trimmed = unicode::trim_white_space(*own_name);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

void mark_own_messages(std::vector<Message>& messages,
                       const std::optional<std::string>& own_name) {
  const std::optional<std::string> name = usable_own_name(own_name);
  if (!name) return;
  const std::string name_folded = unicode::to_lower(*name);
  for (Message& message : messages) {
    if (!message.is_self && folded(message.author) == name_folded) message.is_self = true;
  }
}

std::string capture_display_name(const std::optional<std::string>& own_name) {
  return usable_own_name(own_name).value_or(std::string(FALLBACK_DISPLAY_NAME));
}

bool mentions_everybody(std::string_view text) {
  static constexpr std::array<std::string_view, 4> WORDS = {"@here", "@everyone", "@channel",
                                                            "@all"};
  const std::string lowered = unicode::to_lower(text);
  const std::string_view haystack = lowered;
  for (std::string_view word : WORDS) {
    for (std::size_t at = haystack.find(word); at != std::string_view::npos;
         at = haystack.find(word, at + 1)) {
      if (ends_mention(haystack, at + word.size())) return true;
    }
  }
  return false;
}

bool mentions_own_name(std::string_view text, const std::optional<std::string>& own_name) {
  const std::optional<std::string> name = usable_own_name(own_name);
  if (!name) return false;
  const std::string needle = "@" + unicode::to_lower(*name);
  return unicode::to_lower(text).find(needle) != std::string::npos;
}

}  // namespace talvex
