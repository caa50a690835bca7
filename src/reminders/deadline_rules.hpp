#pragma once
// Deadlines as the model writes them, in Vietnamese or English, made into
// what the action items keep: non-answers and vague words are rejected,
// urgency words become one fixed text, and a relative time ("in 15 minutes",
// "15 phút nữa") becomes a clock time counted from the conversation's last
// message. Also the reader of the chat apps' time labels that gives that
// reference time. Pure functions; none fails other than by giving nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvex {

// An hour (0 to 23) and a minute (0 to 59), without a date.
struct ClockTime {
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  bool operator==(const ClockTime&) const = default;
};

struct NormalizedDeadline {
  std::string text;
  // True exactly when the input was a relative time.
  bool deadline_resolved = false;
  bool operator==(const NormalizedDeadline&) const = default;
};

// Nothing when the deadline is rejected. A deadline that is not replaced
// comes back trimmed and otherwise as written.
std::optional<NormalizedDeadline> normalize_deadline(std::string_view deadline,
                                                     std::optional<ClockTime> reference);

struct LeadingNumber {
  std::uint32_t value = 0;
  std::string rest;  // trimmed; may be empty
  bool operator==(const LeadingNumber&) const = default;
};

// The ASCII digits at the start of the text; nothing when there are none or
// they do not fit in 32 bits.
std::optional<LeadingNumber> parse_leading_number(std::string_view text);

// "9:05 AM", "12:00 PM".
std::string format_time_12h(std::uint32_t hour, std::uint32_t minute);
// "9h05", "12h".
std::string format_time_hour_mark(std::uint32_t hour, std::uint32_t minute);

// The clock time of a message's time label ("9:41 AM", "Today at 9:41PM",
// "14:05"); nothing when it holds none.
std::optional<ClockTime> parse_clock_time_label(std::string_view label);

}  // namespace talvex
