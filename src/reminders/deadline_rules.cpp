#include "reminders/deadline_rules.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "base/unicode.hpp"

namespace talvex {

namespace {

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t MINUTES_PER_DAY = 24 * 60;
// The largest number of hours whose minutes still fit in 32 bits.
constexpr std::uint32_t MAX_RELATIVE_HOURS = 71'582'788;

constexpr std::array<std::string_view, 19> REJECTED = {
    "-",    "now",  "n/a",     "tbd",          "...",      "\u2014",  "tí",
    "soon", "none", "null",    "ngay",         "lát",      "luôn",    "liền",
    "unknown",      "ngay bây giờ", "chút nữa", "lát nữa", "tí nữa",
};
constexpr std::array<std::string_view, 5> URGENT_VI = {"khẩn", "gấp", "cần gấp", "gấp lắm",
                                                       "rất gấp"};
constexpr std::array<std::string_view, 3> URGENT_EN = {"asap", "urgent", "as soon as possible"};
constexpr std::string_view URGENT_VI_TEXT = "sớm nhất có thể";
constexpr std::string_view URGENT_EN_TEXT = "asap";

constexpr std::array<std::string_view, 2> VI_SUFFIXES = {" nữa", " sau"};

struct Unit {
  std::string_view name;
  std::uint32_t minutes;
};
constexpr std::array<Unit, 5> VI_UNITS = {
    Unit{"h", 60}, Unit{"giờ", 60}, Unit{"tiếng", 60}, Unit{"p", 1}, Unit{"phút", 1}};

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& texts) {
  for (std::string_view t : texts) {
    if (text == t) return true;
  }
  return false;
}

enum class Dial { Twelve, HourMark };

// Minutes from the Vietnamese form "N unit nữa" / "N unit sau".
std::optional<std::uint32_t> vietnamese_minutes(std::string_view lower) {
  for (std::string_view suffix : VI_SUFFIXES) {
    if (!lower.ends_with(suffix)) continue;
    std::string before = unicode::trim_white_space(lower.substr(0, lower.size() - suffix.size()));
    std::optional<LeadingNumber> number = parse_leading_number(before);
    if (!number) return std::nullopt;
    for (const Unit& unit : VI_UNITS) {
      if (number->rest != unit.name) continue;
      std::uint64_t minutes = std::uint64_t{number->value} * unit.minutes;
      if (minutes > U32_MAX) return std::nullopt;
      return static_cast<std::uint32_t>(minutes);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Minutes from the English form "in N hours" / "in N minutes".
std::optional<std::uint32_t> english_minutes(std::string_view lower) {
  if (!lower.starts_with("in ")) return std::nullopt;
  std::optional<LeadingNumber> number =
      parse_leading_number(unicode::trim_white_space(lower.substr(3)));
  if (!number) return std::nullopt;
  std::string_view unit = number->rest;
  while (unit.ends_with('s')) unit.remove_suffix(1);
  if (unit == "hr" || unit == "hour") {
    if (number->value > MAX_RELATIVE_HOURS) return std::nullopt;
    return number->value * 60;
  }
  if (unit == "min" || unit == "minute") return number->value;
  return std::nullopt;
}

// The relative time as a clock time past the reference, wrapping at
// midnight; without a reference (or past 32 bits) the text stays as written.
NormalizedDeadline resolve(const std::string& trimmed, std::uint32_t minutes,
                           std::optional<ClockTime> reference, Dial dial) {
  if (!reference) return {trimmed, true};
  std::uint64_t sum = std::uint64_t{reference->hour} * 60 + reference->minute + minutes;
  if (sum > U32_MAX) return {trimmed, true};
  auto of_day = static_cast<std::uint32_t>(sum % MINUTES_PER_DAY);
  std::uint32_t hour = of_day / 60;
  std::uint32_t minute = of_day % 60;
  return {dial == Dial::Twelve ? format_time_12h(hour, minute) : format_time_hour_mark(hour, minute),
          true};
}

// Splits at Unicode white space, dropping empty pieces.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  std::int32_t at = 0;
  while (at < length) {
    std::int32_t before = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c >= 0 && unicode::is_white_space(static_cast<char32_t>(c))) {
      if (before > start) words.push_back(text.substr(start, before - start));
      start = at;
    }
  }
  if (length > start) words.push_back(text.substr(start));
  return words;
}

std::string ascii_upper(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// An unsigned decimal number, with an optional leading "+".
std::optional<std::uint32_t> clock_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > U32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<ClockTime> clock_word(std::string_view word) {
  while (word.ends_with("AM")) word.remove_suffix(2);
  while (word.ends_with("PM")) word.remove_suffix(2);
  std::size_t colon = word.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view minute_piece = word.substr(colon + 1);
  minute_piece = minute_piece.substr(0, minute_piece.find(':'));
  std::optional<std::uint32_t> hour = clock_number(word.substr(0, colon));
  std::optional<std::uint32_t> minute = clock_number(minute_piece);
  if (!hour || !minute || *hour >= 24 || *minute >= 60) return std::nullopt;
  return ClockTime{*hour, *minute};
}

enum class Meridiem { AM, PM };

std::optional<Meridiem> meridiem_suffix(std::string_view word) {
  if (word.ends_with("AM")) return Meridiem::AM;
  if (word.ends_with("PM")) return Meridiem::PM;
  return std::nullopt;
}

}  // namespace

std::optional<NormalizedDeadline> normalize_deadline(std::string_view deadline,
                                                     std::optional<ClockTime> reference) {
  std::string trimmed = unicode::trim_white_space(deadline);
  if (trimmed.empty()) return std::nullopt;
  std::string lower = unicode::to_lower(trimmed);
  if (is_one_of(lower, REJECTED)) return std::nullopt;
  if (is_one_of(lower, URGENT_VI)) return NormalizedDeadline{std::string(URGENT_VI_TEXT), false};
  if (is_one_of(lower, URGENT_EN)) return NormalizedDeadline{std::string(URGENT_EN_TEXT), false};
  if (std::optional<std::uint32_t> minutes = vietnamese_minutes(lower)) {
    return resolve(trimmed, *minutes, reference, Dial::HourMark);
  }
  if (std::optional<std::uint32_t> minutes = english_minutes(lower)) {
    return resolve(trimmed, *minutes, reference, Dial::Twelve);
  }
  return NormalizedDeadline{std::move(trimmed), false};
}

std::optional<LeadingNumber> parse_leading_number(std::string_view text) {
  std::size_t digits = 0;
  std::uint64_t value = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    if (value > U32_MAX) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return LeadingNumber{static_cast<std::uint32_t>(value),
                       unicode::trim_white_space(text.substr(digits))};
}

std::string format_time_12h(std::uint32_t hour, std::uint32_t minute) {
  std::uint32_t dial = hour % 12 == 0 ? 12 : hour % 12;
  return fmt::format("{}:{:02} {}", dial, minute, hour < 12 ? "AM" : "PM");
}

std::string format_time_hour_mark(std::uint32_t hour, std::uint32_t minute) {
  if (minute == 0) return fmt::format("{}h", hour);
  return fmt::format("{}h{:02}", hour, minute);
}

std::optional<ClockTime> parse_clock_time_label(std::string_view label) {
  std::optional<ClockTime> time;
  std::optional<Meridiem> meridiem;
  for (std::string_view piece : words_of(label)) {
    std::string word = ascii_upper(piece);
    if (!time) {
      time = clock_word(word);
      if (time) meridiem = meridiem_suffix(word);
    } else if (!meridiem && (word == "AM" || word == "PM")) {
      meridiem = word == "AM" ? Meridiem::AM : Meridiem::PM;
    }
  }
  if (!time) return std::nullopt;
  if (meridiem == Meridiem::PM && time->hour != 12) {
    time->hour += 12;
    if (time->hour > 23) return std::nullopt;
  } else if (meridiem == Meridiem::AM && time->hour == 12) {
    time->hour = 0;
  }
  return time;
}

}  // namespace talvex
