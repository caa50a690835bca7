#include "channels/whatsapp/whatsapp_parse.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "base/unicode.hpp"

namespace talvex {

namespace {

bool starts_with_white_space(std::string_view s) {
  if (s.empty()) return false;
  std::size_t i = 0;
  return unicode::is_white_space(unicode::next_code_point(s, i));
}

std::string_view trim_start(std::string_view s) { return unicode::trim_white_space_start(s); }

bool is_ascii_white_space(std::uint8_t b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters a written phone number may hold after its "+".
bool is_phone_char(char c) {
  return is_digit(c) || c == ' ' || c == '(' || c == ')' || c == ',' || c == '-' || c == '.';
}

bool is_direction_mark(char32_t c) {
  return c == U'\u200E' || c == U'\u200F' || c == U'\u2068' || c == U'\u2069';
}

// Splits at white space and joins the words with one space.
std::string join_words(std::string_view text, bool object_replacement_is_space) {
  std::string out;
  bool in_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = unicode::next_code_point(text, i);
    const bool space =
        unicode::is_white_space(c) || (object_replacement_is_space && c == U'\uFFFC');
    if (space) {
      in_word = false;
      continue;
    }
    if (!in_word && !out.empty()) out += ' ';
    in_word = true;
    out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string_view trim_text_view(std::string_view s) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  std::int32_t begin = 0;
  while (begin < length) {
    if (bytes[begin] < 0x80) {
      if (!is_ascii_white_space(bytes[begin])) break;
      ++begin;
      continue;
    }
    std::int32_t i = begin;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !unicode::is_white_space(static_cast<char32_t>(c))) break;
    begin = i;
  }
  std::int32_t end = length;
  while (end > begin) {
    if (bytes[end - 1] < 0x80) {
      if (!is_ascii_white_space(bytes[end - 1])) break;
      --end;
      continue;
    }
    std::int32_t i = end;
    UChar32 c;
    U8_PREV(bytes, begin, i, c);
    if (c < 0 || !unicode::is_white_space(static_cast<char32_t>(c))) break;
    end = i;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

namespace {

// A direction mark's three bytes start at `i`. The marks' lead byte E2 is
// never inside another character, not even an ill-formed one, so matching
// bytes finds exactly the marks a reading by characters finds.
bool direction_mark_at(std::string_view s, std::size_t i) {
  if (i + 2 >= s.size() || s[i] != '\xE2') return false;
  const char b = s[i + 1];
  const char c = s[i + 2];
  return (b == '\x80' && (c == '\x8E' || c == '\x8F')) ||
         (b == '\x81' && (c == '\xA8' || c == '\xA9'));
}

// The text without its direction marks: the text itself when it holds
// none, else the kept bytes in `small` when they fit, or in `large`.
template <std::size_t N>
std::string_view without_direction_marks(std::string_view text, char (&small)[N],
                                         std::string& large) {
  if (text.find('\xE2') == std::string_view::npos) return text;
  char* out = small;
  if (text.size() > N) {
    large.resize(text.size());
    out = large.data();
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (direction_mark_at(text, i)) {
      i += 3;
    } else {
      out[n++] = text[i++];
    }
  }
  return std::string_view(out, n);
}

// A clock-time token starts at `i` (see find_time_tokens).
bool time_token_at(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  auto at = [&](std::size_t k) { return k < n ? s[k] : '\0'; };
  if (!is_digit(s[i])) return false;
  if (i > 0) {
    if (s[i - 1] == ':') return false;
    if (is_digit(s[i - 1]) && at(i + 1) == ':') return false;
  }
  const std::size_t hour_end = is_digit(at(i + 1)) ? i + 2 : i + 1;
  if (at(hour_end) != ':') return false;
  if (!is_digit(at(hour_end + 1)) || !is_digit(at(hour_end + 2))) return false;
  const std::size_t after = hour_end + 3;
  return !(after < n && (is_digit(s[after]) || s[after] == ':'));
}

// Where the text's last clock-time token starts.
std::optional<std::size_t> last_time_token(std::string_view s) {
  for (std::size_t i = s.size(); i > 0; --i) {
    if (time_token_at(s, i - 1)) return i - 1;
  }
  return std::nullopt;
}

// Labels are short; longer ones take the heap.
constexpr std::size_t LABEL_BUFFER = 256;

}  // namespace

std::string trim_text(std::string_view s) { return std::string(trim_text_view(s)); }

std::string strip_direction_marks(std::string_view text) {
  // The marks all begin with the byte E2; most texts hold none.
  if (text.find('\xE2') == std::string_view::npos) return trim_text(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    if (!is_direction_mark(unicode::next_code_point(text, i))) out.append(text.substr(start, i - start));
  }
  return trim_text(out);
}

std::string collapse_whitespace(std::string_view text) { return join_words(text, false); }

std::string collapse_object_replacement_text(std::string_view text) {
  return join_words(text, true);
}

std::vector<std::size_t> find_time_tokens(std::string_view s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (time_token_at(s, i)) starts.push_back(i);
  }
  return starts;
}

std::size_t end_of_time_token(std::string_view s, std::size_t start) {
  std::size_t end = start;
  while (end < s.size() && (is_digit(s[end]) || s[end] == ':')) ++end;
  if (end == s.size()) return end;
  const std::string_view rest = s.substr(end, 3);
  if (rest == " AM" || rest == " PM" || rest == " am" || rest == " pm") return end + 3;
  return end;
}

std::optional<RowLabelParts> split_row_label_parts(std::string_view label, std::string& scratch) {
  char small[LABEL_BUFFER];
  std::string_view s = without_direction_marks(label, small, scratch);
  if (s.data() == small) s = scratch.assign(s);
  // Trimming leaves the tokens where they are among the other characters.
  s = trim_text_view(s);
  const std::optional<std::size_t> start = last_time_token(s);
  if (!start) return std::nullopt;
  const std::size_t end = end_of_time_token(s, *start);
  return RowLabelParts{trim_text_view(s.substr(0, *start)),
                       trim_text_view(s.substr(*start, end - *start))};
}

std::optional<std::pair<std::string, std::string>> split_row_label_time(std::string_view label) {
  std::string scratch;
  const std::optional<RowLabelParts> parts = split_row_label_parts(label, scratch);
  if (!parts) return std::nullopt;
  return std::pair{std::string(parts->content), std::string(parts->time)};
}

bool label_has_time(std::string_view label) {
  char small[LABEL_BUFFER];
  std::string large;
  // A token lies on digits and ":", never on white space: trimming cannot
  // make or break one.
  return last_time_token(without_direction_marks(label, small, large)).has_value();
}

bool is_ephemeral_marker(std::string_view text) {
  constexpr std::string_view VIEW_ONCE = "view once";
  constexpr std::string_view DISAPPEARING = "disappearing message";
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto holds_at = [&](std::size_t at, std::string_view marker) {
    if (text.size() - at < marker.size()) return false;
    for (std::size_t k = 1; k < marker.size(); ++k) {
      if (lower(text[at + k]) != marker[k]) return false;
    }
    return true;
  };
  // Only "v", "V", "d" and "D" can start a marker, and they are exactly the
  // bytes that read as "v" or "d" with the bit 0x20 set.
  auto marker_at = [&](std::size_t at) {
    const char c = static_cast<char>(text[at] | 0x20);
    return (c == 'v' && holds_at(at, VIEW_ONCE)) || (c == 'd' && holds_at(at, DISAPPEARING));
  };
  // Eight bytes at a time: most texts hold no possible start at all.
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  constexpr std::uint64_t HIGHS = 0x8080808080808080u;
  auto has_zero_byte = [&](std::uint64_t v) { return ((v - ONES) & ~v & HIGHS) != 0; };
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    word |= ONES * 0x20;
    if (!has_zero_byte(word ^ (ONES * 'v')) && !has_zero_byte(word ^ (ONES * 'd'))) continue;
    for (std::size_t k = 0; k < 8; ++k) {
      if (marker_at(at + k)) return true;
    }
  }
  for (; at < text.size(); ++at) {
    if (marker_at(at)) return true;
  }
  return false;
}

bool is_ephemeral_after_marks(std::string_view text) {
  char small[LABEL_BUFFER];
  std::string large;
  // Neither marker begins or ends with white space: trimming cannot matter.
  return is_ephemeral_marker(without_direction_marks(text, small, large));
}

bool looks_like_phone_number(std::string_view text) {
  const std::string_view t = trim_start(text);
  if (t.size() < 2 || t[0] != '+') return false;
  std::size_t digits = 0;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (!is_phone_char(t[i])) return false;
    if (is_digit(t[i])) ++digits;
  }
  return digits > 5;
}

std::string normalize_display_name(std::string_view text) {
  std::string_view t = trim_text_view(text);
  if (t.size() > 5 && t.starts_with("Maybe ")) {
    t = trim_text_view(t.substr(6));
  } else if (t.starts_with("~")) {
    t = trim_text_view(t.substr(1));
  }
  if (!looks_like_phone_number(t)) return std::string(t);
  std::string out;
  std::string part;
  auto flush = [&] {
    if (part.empty()) return;
    if (!out.empty()) out += ' ';
    out += part;
    part.clear();
  };
  for (char c : t) {
    if (c == ',') {
      flush();
    } else if (is_digit(c) || c == '+') {
      part += c;
    }
  }
  flush();
  return out;
}

std::optional<std::pair<std::string_view, std::string_view>> split_leading_phone_number_view(
    std::string_view text) {
  const std::string_view t = trim_start(text);
  if (!t.starts_with('+')) return std::nullopt;
  std::size_t k = 1;
  while (k < t.size() && is_phone_char(t[k])) ++k;
  std::string_view phone;
  std::string_view rest;
  if (k == t.size()) {
    phone = t;
  } else if (starts_with_white_space(t.substr(k))) {
    phone = t.substr(0, k);
    rest = t.substr(k);
  } else {
    // A word starts right at k: the number ends before the last blank that
    // precedes it. Only ASCII lies before k, so the blank is a space.
    const std::size_t blank = t.rfind(' ', k - 1);
    if (blank != std::string_view::npos) {
      phone = t.substr(0, blank + 1);
      rest = t.substr(blank + 1);
    }
  }
  if (!looks_like_phone_number(phone)) return std::nullopt;
  return std::pair{phone, rest};
}

std::optional<std::pair<std::string, std::string>> split_leading_phone_number(
    std::string_view text) {
  auto split = split_leading_phone_number_view(text);
  if (!split) return std::nullopt;
  return std::pair{std::string(split->first), std::string(split->second)};
}

std::optional<std::string_view> strip_name_prefix_view(std::string_view text,
                                                       std::string_view prefix) {
  if (prefix.empty() || !text.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = text.substr(prefix.size());
  if (rest.empty() || starts_with_white_space(rest) || split_leading_phone_number_view(rest)) {
    return trim_start(rest);
  }
  return std::nullopt;
}

std::optional<std::string> strip_name_prefix(std::string_view text, std::string_view prefix) {
  std::optional<std::string_view> rest = strip_name_prefix_view(text, prefix);
  if (!rest) return std::nullopt;
  return std::string(*rest);
}

std::string_view strip_author_colon_prefix_view(std::string_view text, std::string_view name) {
  if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == ':') {
    return trim_start(text.substr(name.size() + 1));
  }
  return text;
}

std::string strip_author_colon_prefix(std::string_view text, std::string_view name) {
  return std::string(strip_author_colon_prefix_view(text, name));
}

Message build_whatsapp_message(WhatsappRow row, const std::optional<std::string>& own_name) {
  Message message;
  message.time = std::move(row.time);
  message.text = std::move(row.text);
  message.is_self = row.is_self;
  if (row.is_self) {
    const std::string_view own = own_name ? trim_text_view(*own_name) : std::string_view();
    message.author = own.empty() ? std::string(WHATSAPP_OWN_AUTHOR) : std::string(own);
  } else {
    message.author = std::move(row.author);
  }
  return message;
}

}  // namespace talvex
