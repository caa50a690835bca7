#include "channels/whatsapp/whatsapp_parse.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "base/unicode.hpp"

namespace talvex {

namespace {

bool starts_with_white_space(std::string_view s) {
  if (s.empty()) return false;
  std::size_t i = 0;
  return unicode::is_white_space(unicode::next_code_point(s, i));
}

std::string trim_start(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t i = begin;
    if (!unicode::is_white_space(unicode::next_code_point(s, i))) break;
    begin = i;
  }
  return std::string(s.substr(begin));
}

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

std::string trim_text(std::string_view s) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t i = begin;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !unicode::is_white_space(static_cast<char32_t>(c))) break;
    begin = i;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t i = end;
    UChar32 c;
    U8_PREV(bytes, begin, i, c);
    if (c < 0 || !unicode::is_white_space(static_cast<char32_t>(c))) break;
    end = i;
  }
  return std::string(s.substr(static_cast<std::size_t>(begin),
                              static_cast<std::size_t>(end - begin)));
}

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
  const std::size_t n = s.size();
  auto at = [&](std::size_t k) { return k < n ? s[k] : '\0'; };
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_digit(s[i])) continue;
    if (i > 0) {
      if (s[i - 1] == ':') continue;
      if (is_digit(s[i - 1]) && at(i + 1) == ':') continue;
    }
    const std::size_t hour_end = is_digit(at(i + 1)) ? i + 2 : i + 1;
    if (at(hour_end) != ':') continue;
    if (!is_digit(at(hour_end + 1)) || !is_digit(at(hour_end + 2))) continue;
    const std::size_t after = hour_end + 3;
    if (after < n && (is_digit(s[after]) || s[after] == ':')) continue;
    starts.push_back(i);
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

std::optional<std::pair<std::string, std::string>> split_row_label_time(std::string_view label) {
  const std::string s = strip_direction_marks(label);
  const std::vector<std::size_t> tokens = find_time_tokens(s);
  if (tokens.empty()) return std::nullopt;
  const std::size_t start = tokens.back();
  const std::size_t end = end_of_time_token(s, start);
  std::string_view view(s);
  return std::pair{trim_text(view.substr(0, start)),
                   trim_text(view.substr(start, end - start))};
}

bool is_ephemeral_marker(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("view once") != std::string::npos ||
         lower.find("disappearing message") != std::string::npos;
}

bool looks_like_phone_number(std::string_view text) {
  const std::string t = trim_start(text);
  if (t.size() < 2 || t[0] != '+') return false;
  std::size_t digits = 0;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (!is_phone_char(t[i])) return false;
    if (is_digit(t[i])) ++digits;
  }
  return digits > 5;
}

std::string normalize_display_name(std::string_view text) {
  std::string t = trim_text(text);
  if (t.size() > 5 && t.starts_with("Maybe ")) {
    t = trim_text(std::string_view(t).substr(6));
  } else if (t.starts_with("~")) {
    t = trim_text(std::string_view(t).substr(1));
  }
  if (!looks_like_phone_number(t)) return t;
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

std::optional<std::pair<std::string, std::string>> split_leading_phone_number(
    std::string_view text) {
  const std::string t = trim_start(text);
  if (!t.starts_with('+')) return std::nullopt;
  std::size_t k = 1;
  while (k < t.size() && is_phone_char(t[k])) ++k;
  std::string phone;
  std::string rest;
  if (k == t.size()) {
    phone = t;
  } else if (starts_with_white_space(std::string_view(t).substr(k))) {
    phone = t.substr(0, k);
    rest = t.substr(k);
  } else {
    // A word starts right at k: the number ends before the last blank that
    // precedes it. Only ASCII lies before k, so the blank is a space.
    const std::size_t blank = t.rfind(' ', k - 1);
    if (blank != std::string::npos) {
      phone = t.substr(0, blank + 1);
      rest = t.substr(blank + 1);
    }
  }
  if (!looks_like_phone_number(phone)) return std::nullopt;
  return std::pair{std::move(phone), std::move(rest)};
}

std::optional<std::string> strip_name_prefix(std::string_view text, std::string_view prefix) {
  if (prefix.empty() || !text.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = text.substr(prefix.size());
  if (rest.empty() || starts_with_white_space(rest) || split_leading_phone_number(rest)) {
    return trim_start(rest);
  }
  return std::nullopt;
}

std::string strip_author_colon_prefix(std::string_view text, std::string_view name) {
  if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == ':') {
    return trim_start(text.substr(name.size() + 1));
  }
  return std::string(text);
}

Message build_whatsapp_message(const WhatsappRow& row, const std::optional<std::string>& own_name) {
  Message message;
  message.time = row.time;
  message.text = row.text;
  message.is_self = row.is_self;
  if (row.is_self) {
    const std::string own = own_name ? trim_text(*own_name) : std::string();
    message.author = own.empty() ? std::string(WHATSAPP_OWN_AUTHOR) : own;
  } else {
    message.author = row.author;
  }
  return message;
}

}  // namespace talvex
