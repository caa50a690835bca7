#include "base/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <utility>
#include <vector>

namespace talvex::unicode {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

}  // namespace

std::size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto tail = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!tail(1) || !tail(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!tail(1) || !tail(2) || !tail(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

void append_utf8(std::string& out, char32_t c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, static_cast<UChar32>(c));
  out.append(buf, static_cast<std::size_t>(n));
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  auto length = static_cast<int32_t>(s.size());
  auto pos = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(bytes, pos, length, c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? REPLACEMENT : static_cast<char32_t>(c);
}

char32_t previous_code_point(std::string_view s, std::size_t at) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  auto pos = static_cast<int32_t>(at);
  UChar32 c;
  U8_PREV(bytes, 0, pos, c);
  return c < 0 ? REPLACEMENT : static_cast<char32_t>(c);
}

bool is_white_space(char32_t c) {
  // Most text is ASCII; ICU's answer there is exactly this.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// The zero-width space, the joiners and the word joiner, the direction
// marks, embeddings and isolates, the invisible operators, the Mongolian
// vowel separator and the byte-order mark. Left out: the soft hyphen (it
// shows at a line break), the fillers and the variation selectors (some
// fonts draw them).
bool is_invisible_format(char32_t c) {
  return c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool has_visible_text(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_code_point(text, at);
    if (!is_white_space(c) && !is_invisible_format(c)) return true;
  }
  return false;
}

bool is_alphanumeric(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

bool is_ascii_white_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The kept part of the text and whether the text is valid UTF-8.
std::pair<std::string_view, bool> trim_and_check(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    if (bytes[begin] < 0x80) {
      if (!is_ascii_white_space(bytes[begin])) break;
      ++begin;
      continue;
    }
    std::size_t i = static_cast<std::size_t>(begin);
    if (!is_white_space(next_code_point(text, i))) break;
    begin = static_cast<int32_t>(i);
  }
  // One pass finds the end and checks the text: valid text (nearly every
  // text) is copied as it is, only ill-formed text is rebuilt.
  int32_t end = begin;
  bool valid = true;
  for (int32_t i = begin; i < length;) {
    if (bytes[i] < 0x80) {
      if (!is_ascii_white_space(bytes[i])) end = i + 1;
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      valid = false;  // reads as U+FFFD, which is no white space
      end = i;
    } else if (!is_white_space(static_cast<char32_t>(c))) {
      end = i;
    }
  }
  return {text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)),
          valid};
}

}  // namespace

std::string trim_white_space(std::string_view text) {
  const auto [kept, valid] = trim_and_check(text);
  return valid ? std::string(kept) : make_valid_utf8(kept);
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  return text.substr(begin);
}

std::optional<std::string_view> trim_white_space_view(std::string_view text) {
  const auto [kept, valid] = trim_and_check(text);
  if (!valid) return std::nullopt;
  return kept;
}

bool lowered_may_contain(std::string_view text, std::string_view needle) {
  for (char c : needle) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == 'i' || c == 'k') return true;
  }
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < needle.size() && ascii_lower(text[at + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

std::string to_lower(std::string_view text) {
  std::u16string source = to_utf16(text);
  if (source.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  auto capacity = static_cast<int32_t>(source.size() * 3 + 8);
  std::vector<UChar> out(static_cast<std::size_t>(capacity));
  int32_t n = u_strToLower(out.data(), capacity, source.data(), static_cast<int32_t>(source.size()),
                           "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(n));
    status = U_ZERO_ERROR;
    n = u_strToLower(out.data(), n, source.data(), static_cast<int32_t>(source.size()), "",
                     &status);
  }
  if (U_FAILURE(status)) return make_valid_utf8(text);
  return from_utf16(std::u16string_view(out.data(), static_cast<std::size_t>(n)));
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) next_code_point(text, i);
  return count;
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string make_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) append_utf8(out, next_code_point(text, i));
  return out;
}

std::string from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* units = reinterpret_cast<const UChar*>(text.data());
  auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(units, i, length, c);
    if (U_IS_SURROGATE(c)) c = REPLACEMENT;
    append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, i);
    UChar buf[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));
    out.append(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

// --- Incremental UTF-8 --------------------------------------------------------

namespace {

constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

// Length of the sequence a lead byte starts and the allowed range of its
// second byte (which rules out overlong forms, surrogates and values past
// U+10FFFF); length 0 for a byte that cannot start a sequence.
struct Lead {
  int length;
  unsigned char low;
  unsigned char high;
};

Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
  std::string joined;
  if (!pending_.empty()) {
    joined = std::move(pending_) + std::string(bytes);
    pending_.clear();
    bytes = joined;
  }
  std::string out;
  out.reserve(bytes.size());
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (b[i] < 0x80) {
      std::size_t run = i + 1;
      while (run < n && b[run] < 0x80) ++run;
      out.append(bytes.data() + i, run - i);
      i = run;
      continue;
    }
    const Lead lead = lead_of(b[i]);
    if (lead.length == 0) {
      out += REPLACEMENT_UTF8;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (int k = 1; k < lead.length; ++k, ++j) {
      if (j >= n) {
        // A so far valid sequence cut by the end of this piece.
        pending_.assign(bytes.data() + i, n - i);
        return out;
      }
      const unsigned char low = k == 1 ? lead.low : 0x80;
      const unsigned char high = k == 1 ? lead.high : 0xBF;
      if (b[j] < low || b[j] > high) {
        valid = false;
        break;
      }
    }
    if (valid) {
      out.append(bytes.data() + i, static_cast<std::size_t>(lead.length));
      i += static_cast<std::size_t>(lead.length);
    } else {
      // One U+FFFD for the valid prefix; the offending byte starts afresh.
      out += REPLACEMENT_UTF8;
      i = j;
    }
  }
  return out;
}

std::string Utf8StreamDecoder::finish() {
  if (pending_.empty()) return {};
  pending_.clear();
  return std::string(REPLACEMENT_UTF8);
}

}  // namespace talvex::unicode
