#include "base/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <vector>

namespace talvex::unicode {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one code point at `i`, advancing it; an ill-formed sequence is
// U+FFFD and consumes one maximal subpart, as ICU defines it.
char32_t next(std::string_view s, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  auto length = static_cast<int32_t>(s.size());
  auto pos = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(bytes, pos, length, c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? REPLACEMENT : static_cast<char32_t>(c);
}

void append(std::string& out, char32_t c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, static_cast<UChar32>(c));
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphanumeric(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t i = begin;
    if (!is_white_space(next(text, i))) break;
    begin = i;
  }
  std::size_t end = begin;
  std::size_t i = begin;
  while (i < text.size()) {
    char32_t c = next(text, i);
    if (!is_white_space(c)) end = i;
  }
  return make_valid_utf8(text.substr(begin, end - begin));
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
  for (std::size_t i = 0; i < text.size(); ++count) next(text, i);
  return count;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = next(text, i);
    // U+FFFD itself is valid; a replaced sequence is not three bytes EF BF BD.
    if (c == REPLACEMENT && text.substr(start, i - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

std::string make_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) append(out, next(text, i));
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
    append(out, static_cast<char32_t>(c));
  }
  return out;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = next(text, i);
    UChar buf[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));
    out.append(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace talvex::unicode
