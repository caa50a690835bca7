#include "reminders/deadline_rules.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace talvex {

void PrintTo(const NormalizedDeadline& d, std::ostream* os) {
  *os << '"' << d.text << '"' << (d.deadline_resolved ? " resolved" : "");
}
void PrintTo(const ClockTime& t, std::ostream* os) { *os << t.hour << ':' << t.minute; }
void PrintTo(const LeadingNumber& n, std::ostream* os) { *os << n.value << " + \"" << n.rest << '"'; }

namespace {

constexpr ClockTime MORNING{9, 41};
constexpr ClockTime LATE{23, 30};

struct DeadlineCase {
  std::string_view deadline;
  std::optional<ClockTime> reference;
  std::optional<NormalizedDeadline> expected;
};

NormalizedDeadline same(std::string_view text) { return {std::string(text), false}; }
NormalizedDeadline resolved(std::string_view text) { return {std::string(text), true}; }

TEST(NormalizeDeadline, FollowsTheRulesInOrder) {
  const std::vector<DeadlineCase> cases = {
      // Urgency words, in any letter case, become one fixed text.
      {"ASAP", MORNING, same("asap")},
      {"As soon as possible", std::nullopt, same("asap")},
      {"Urgent", MORNING, same("asap")},
      {"Gấp", MORNING, same("sớm nhất có thể")},
      {"cần gấp", std::nullopt, same("sớm nhất có thể")},
      {"RẤT GẤP", MORNING, same("sớm nhất có thể")},
      {"gấp gấp", MORNING, same("gấp gấp")},
      // Non-answers are rejected; the whole text must match.
      {"TBD", MORNING, std::nullopt},
      {"Soon", std::nullopt, std::nullopt},
      {"N/A", MORNING, std::nullopt},
      {"\u2014", MORNING, std::nullopt},
      {"Ngay bây giờ", MORNING, std::nullopt},
      {"unknown", MORNING, std::nullopt},
      {"  tí nữa ", MORNING, std::nullopt},
      {"...", MORNING, std::nullopt},
      {"", MORNING, std::nullopt},
      {" \t\u3000", MORNING, std::nullopt},
      {"soon-ish", MORNING, same("soon-ish")},
      // Other texts stay as written, only trimmed (Unicode white space too).
      {"later", MORNING, same("later")},
      {"eventually", MORNING, same("eventually")},
      {"whenever", std::nullopt, same("whenever")},
      {"  t6 \u00a0", MORNING, same("t6")},
      {"Friday EOD", MORNING, same("Friday EOD")},
      // Vietnamese relative times, written on the hour-mark dial.
      {"15 phút nữa", MORNING, resolved("9h56")},
      {"2 tiếng sau", MORNING, resolved("11h41")},
      {"19p nữa", MORNING, resolved("10h")},
      {"1 GIỜ NỮA", MORNING, resolved("10h41")},
      {"3h sau", MORNING, resolved("12h41")},
      {"45 phút nữa", LATE, resolved("0h15")},
      {"15 phút nữa", std::nullopt, resolved("15 phút nữa")},
      {"15 phut nua", MORNING, same("15 phut nua")},
      {"15 ngày nữa", MORNING, same("15 ngày nữa")},
      {"71582789 giờ nữa", MORNING, same("71582789 giờ nữa")},
      // English relative times, on the twelve-hour dial.
      {"in 2 hours", MORNING, resolved("11:41 AM")},
      {"In 30 mins", MORNING, resolved("10:11 AM")},
      {"in 19 minutes", MORNING, resolved("10:00 AM")},
      {"in 3 hrs", MORNING, resolved("12:41 PM")},
      {"in 45 minutes", LATE, resolved("12:15 AM")},
      {"in 2 h", MORNING, same("in 2 h")},
      {"in ten minutes", MORNING, same("in ten minutes")},
      {"in 2 days", MORNING, same("in 2 days")},
      {"within 2 hours", MORNING, same("within 2 hours")},
      {"in 71582789 hours", MORNING, same("in 71582789 hours")},
      {"in 71582788 hours", std::nullopt, resolved("in 71582788 hours")},
      // The sum with the reference passes 32 bits: the text stays, resolved.
      {"in 71582788 hours", MORNING, resolved("in 71582788 hours")},
      {"in 4294967295 minutes", ClockTime{0, 0}, resolved("4:15 AM")},
      {"in 4294967296 minutes", MORNING, same("in 4294967296 minutes")},
  };
  for (const DeadlineCase& c : cases) {
    EXPECT_EQ(normalize_deadline(c.deadline, c.reference), c.expected) << c.deadline;
  }
}

TEST(ParseLeadingNumber, ReadsTheDigitsAtTheStart) {
  const std::vector<std::pair<std::string_view, std::optional<LeadingNumber>>> cases = {
      {"15 phút", LeadingNumber{15, "phút"}},
      {"19p", LeadingNumber{19, "p"}},
      {"007", LeadingNumber{7, ""}},
      {"4294967295 x", LeadingNumber{4294967295u, "x"}},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"+5", std::nullopt},
      {"ten", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_leading_number(text), expected) << text;
}

TEST(ClockTimeFormats, WriteBothDials) {
  struct Case {
    std::uint32_t hour, minute;
    std::string_view twelve, mark;
  };
  const std::vector<Case> cases = {
      {0, 5, "12:05 AM", "0h05"}, {12, 0, "12:00 PM", "12h"}, {23, 59, "11:59 PM", "23h59"},
      {9, 7, "9:07 AM", "9h07"},  {13, 30, "1:30 PM", "13h30"}, {11, 0, "11:00 AM", "11h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_time_12h(c.hour, c.minute), c.twelve);
    EXPECT_EQ(format_time_hour_mark(c.hour, c.minute), c.mark);
  }
}

TEST(ParseClockTimeLabel, ReadsTheFirstClockTimeAndItsMeridiem) {
  const std::vector<std::pair<std::string_view, std::optional<ClockTime>>> cases = {
      {"9:41 AM", ClockTime{9, 41}},
      {"12:05 AM", ClockTime{0, 5}},
      {"12:30 PM", ClockTime{12, 30}},
      {"1:15 PM", ClockTime{13, 15}},
      {"14:05", ClockTime{14, 5}},
      {"Today at 9:41PM", ClockTime{21, 41}},
      {"9:41 pm", ClockTime{21, 41}},
      {"9:41:30", ClockTime{9, 41}},
      {"+9:+05", ClockTime{9, 5}},
      {"9:41\u00a0PM", ClockTime{21, 41}},
      // The first meridiem word after the time wins; other words are skipped.
      {"9:41 on Monday PM AM", ClockTime{21, 41}},
      {"9:41AM PM", ClockTime{9, 41}},
      // The first clock time wins.
      {"9:41 10:30 PM", ClockTime{21, 41}},
      {"14:05 PM", std::nullopt},
      {"9h30", std::nullopt},
      {"Yesterday", std::nullopt},
      {"25:00", std::nullopt},
      {"9:60", std::nullopt},
      {"+:30", std::nullopt},
      {"9:-5", std::nullopt},
      {"9:4a", std::nullopt},
      {"", std::nullopt},
      {"PM", std::nullopt},
  };
  for (const auto& [label, expected] : cases) {
    EXPECT_EQ(parse_clock_time_label(label), expected) << label;
  }
}

}  // namespace
}  // namespace talvex
