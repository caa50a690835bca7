#include "channels/whatsapp/whatsapp_parse.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/joined_texts.hpp"

namespace talvex {
namespace {

using Split = std::optional<std::pair<std::string, std::string>>;

const std::string LRM = "\u200E";
const std::string RLM = "\u200F";
const std::string FSI = "\u2068";
const std::string PDI = "\u2069";
const std::string NBSP = "\u00A0";
const std::string OBJ = "\uFFFC";

TEST(WhatsappTextRules, DirectionMarksGoAndTheRestIsTrimmed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {LRM + "Alice" + RLM, "Alice"},
      {FSI + " Bob " + PDI, "Bob"},
      {" a" + LRM + "b\n", "ab"},
      {NBSP + "x" + NBSP, "x"},
      {LRM + RLM + FSI + PDI, ""},
      {"\u200Dkeep", "\u200Dkeep"},  // a joiner is no direction mark
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(strip_direction_marks(in), want) << in;
}

TEST(WhatsappTextRules, WhiteSpaceCollapsesToSingleBlanks) {
  EXPECT_EQ(collapse_whitespace("  a \t b\n\nc  "), "a b c");
  EXPECT_EQ(collapse_whitespace("a" + NBSP + NBSP + "b"), "a b");
  EXPECT_EQ(collapse_whitespace(" \n "), "");
  // An embedded object is a word unless its own rule reads it as a space.
  EXPECT_EQ(collapse_whitespace("hi" + OBJ + "there"), "hi" + OBJ + "there");
  EXPECT_EQ(collapse_object_replacement_text("hi" + OBJ + "there"), "hi there");
  EXPECT_EQ(collapse_object_replacement_text(OBJ + " " + OBJ + "  ok " + OBJ), "ok");
  EXPECT_EQ(collapse_object_replacement_text(OBJ), "");
}

TEST(WhatsappTextRules, TimeTokenStarts) {
  const std::vector<std::pair<std::string, std::vector<std::size_t>>> cases = {
      {"12:30", {0}},
      {"9:05", {0}},
      {"123:45", {1}},
      {"10:30:45", {}},
      {"10:3", {}},
      {"at 9:30 and 10:45", {3, 12}},
      {":12:30", {}},
      {"12:345", {}},
      {"a1:00b", {1}},
      {"", {}},
      {"1:00:", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(find_time_tokens(text), want) << text;
}

TEST(WhatsappTextRules, TimeTokenEnds) {
  struct Case {
    std::string text;
    std::size_t start;
    std::size_t end;
  };
  const std::vector<Case> cases = {
      {"10:42 AM", 0, 8},   {"10:42 pm later", 0, 8}, {"10:42", 0, 5},
      {"10:42 Am", 0, 5},   {"10:42" + NBSP + "AM", 0, 5}, {"10:42  AM", 0, 5},
      {"x 9:30 PMx", 2, 9}, {"10:42 A", 0, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(end_of_time_token(c.text, c.start), c.end) << c.text;
}

TEST(WhatsappTextRules, RowLabelSplitsAtTheLastTime) {
  const std::vector<std::pair<std::string, Split>> cases = {
      {"Hello there 10:42 AM", Split{{"Hello there", "10:42 AM"}}},
      {"Meet at 9:30 ok 9:31", Split{{"Meet at 9:30 ok", "9:31"}}},
      {"Bye 10:42 PM Read", Split{{"Bye", "10:42 PM"}}},
      {"10:30:45", std::nullopt},
      {"Today", std::nullopt},
      {"10:05", Split{{"", "10:05"}}},
      {LRM + "Alice" + LRM + " 10:05", Split{{"Alice", "10:05"}}},
      {"  hi   " + RLM + "7:00 am" + PDI, Split{{"hi", "7:00 am"}}},
  };
  for (const auto& [label, want] : cases) EXPECT_EQ(split_row_label_time(label), want) << label;
}

using testing::for_each_joined;

// The split as its rule reads: marks removed, the last token, both parts
// trimmed.
Split split_by_the_rule(std::string_view label) {
  const std::string s = strip_direction_marks(label);
  const std::vector<std::size_t> tokens = find_time_tokens(s);
  if (tokens.empty()) return std::nullopt;
  const std::size_t end = end_of_time_token(s, tokens.back());
  return Split{{trim_text(std::string_view(s).substr(0, tokens.back())),
                trim_text(std::string_view(s).substr(tokens.back(), end - tokens.back()))}};
}

TEST(WhatsappTextRules, OneReadingOfALabelAnswersAsEachRuleDoes) {
  // Direction marks between digits and colons, other white space, a cut
  // sequence and a lone E2 byte (the marks' first byte).
  const std::vector<std::string> pieces = {"1",  "2",  ":",  "30", " ",  " PM", "AM",  LRM,
                                           PDI,  NBSP, "a",  "\xE2", "\x80", "9:05"};
  std::size_t timed = 0;
  for_each_joined(pieces, 4, [&](const std::string& label) {
    const Split want = split_by_the_rule(label);
    ASSERT_EQ(split_row_label_time(label), want) << ::testing::PrintToString(label);
    ASSERT_EQ(label_has_time(label), want.has_value()) << ::testing::PrintToString(label);
    std::string scratch;
    const auto parts = split_row_label_parts(label, scratch);
    ASSERT_EQ(parts.has_value(), want.has_value());
    if (parts) {
      ASSERT_EQ(std::pair(std::string(parts->content), std::string(parts->time)), *want);
      ++timed;
    }
  });
  EXPECT_GT(timed, 1000u);
  // Labels longer than the parser's buffer read the same.
  const std::string long_label = std::string(300, 'x') + LRM + " 1" + LRM + "0:05" + PDI;
  EXPECT_EQ(split_row_label_time(long_label), split_by_the_rule(long_label));
  EXPECT_TRUE(label_has_time(long_label));
}

TEST(WhatsappTextRules, EphemeralMarkersAnywhereInTheText) {
  auto by_the_rule = [](std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower.find("view once") != std::string::npos ||
           lower.find("disappearing message") != std::string::npos;
  };
  // Markers cut by marks, in either case, at every offset of an eight-byte
  // word, and bytes that look like "v" or "d" with one bit more or less.
  const std::vector<std::string> pieces = {"VIEW", "view", " once", " ONCE", "vie", "w once", LRM,
                                           "x",    "\x56", "\xF6",  "Disappearing", " message",
                                           "\x44iSAPPEARING MESSAGE"};
  for_each_joined(pieces, 4, [&](const std::string& text) {
    ASSERT_EQ(is_ephemeral_marker(text), by_the_rule(text)) << ::testing::PrintToString(text);
    ASSERT_EQ(is_ephemeral_after_marks(text), by_the_rule(strip_direction_marks(text)))
        << ::testing::PrintToString(text);
  });
  for (std::size_t pad = 0; pad < 17; ++pad) {
    EXPECT_TRUE(is_ephemeral_marker(std::string(pad, '.') + "View once")) << pad;
    EXPECT_FALSE(is_ephemeral_marker(std::string(pad, '.') + "View onc")) << pad;
  }
}

TEST(WhatsappTextRules, EphemeralMarkers) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"View once", true},
      {"photo · VIEW ONCE", true},
      {"Disappearing message", true},
      {"You deleted this message", false},
      {"view  once", false},
      {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(is_ephemeral_marker(text), want) << text;
}

TEST(WhatsappTextRules, PhoneNumbers) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"+12345", false},
      {"+123456", true},
      {"123456789", false},
      {"+", false},
      {"  +84 912 345 678  ", true},
      {"+1 (555) 010-9999, 020.7946", true},
      {"+84\t912345678", false},
      {"+84 912 345 678 Hello", false},
      {"+1 555 010 9999, +44 20 7946 0000", false},
      {NBSP + "+123456", true},  // leading white space of any kind
      {"+１２３４５６", false},      // only ASCII digits count
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(looks_like_phone_number(text), want) << text;
}

TEST(WhatsappTextRules, DisplayNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"~ Alice", "Alice"},
      {"  ~Alice ", "Alice"},
      {"Maybe Bob", "Bob"},
      {"Maybe", "Maybe"},
      {"Maybe ", "Maybe"},
      {"~", ""},
      {"Maybe ~Bob", "~Bob"},  // one prefix only
      {"+84 912 345 678", "+84912345678"},
      {"~ +84 912 345 678", "+84912345678"},
      {"+1 (555) 010-9999, 020 7946 0000", "+15550109999 02079460000"},
      {"+1 555 010 9999, +44 20 7946 0000", "+1 555 010 9999, +44 20 7946 0000"},
      {"+123456,,", "+123456"},
      {"Carol", "Carol"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(normalize_display_name(name), want) << name;
}

TEST(WhatsappTextRules, LeadingPhoneNumbers) {
  const std::vector<std::pair<std::string, Split>> cases = {
      {"+84 912 345 678 Hello", Split{{"+84 912 345 678 ", "Hello"}}},
      {"+84 912 345 678Hello", Split{{"+84 912 345 ", "678Hello"}}},
      {"+84912345678Hello", std::nullopt},
      {"+84 912 345 678", Split{{"+84 912 345 678", ""}}},
      {"  +84 912 345 678\nsee you", Split{{"+84 912 345 678", "\nsee you"}}},
      {"+84 912 345 678" + NBSP + "hi", Split{{"+84 912 345 678", NBSP + "hi"}}},
      {"+12 Hello", std::nullopt},
      {"Hello +84 912 345 678", std::nullopt},
      {"+1 2 3 4 5 6x", std::nullopt},  // five digits before the word
      {"+1 2 3 4 5 6 7x", Split{{"+1 2 3 4 5 6 ", "7x"}}},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(split_leading_phone_number(text), want) << text;
  }
}

TEST(WhatsappTextRules, NamePrefixes) {
  using Rest = std::optional<std::string>;
  struct Case {
    std::string text;
    std::string prefix;
    Rest want;
  };
  const std::vector<Case> cases = {
      {"Carol hello", "Carol", Rest{"hello"}},
      {"Carol", "Carol", Rest{""}},
      {"Carolyn hi", "Carol", std::nullopt},
      {"Carol\nhi", "Carol", Rest{"hi"}},
      {"Carol+84 912 345 678 hi", "Carol", Rest{"+84 912 345 678 hi"}},
      {"Carol hi", "", std::nullopt},
      {"Car", "Carol", std::nullopt},
      {"carol hi", "Carol", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_name_prefix(c.text, c.prefix), c.want) << c.text;

  EXPECT_EQ(strip_author_colon_prefix("Alice: lunch?", "Alice"), "lunch?");
  EXPECT_EQ(strip_author_colon_prefix("Alice:", "Alice"), "");
  EXPECT_EQ(strip_author_colon_prefix("Alice lunch?", "Alice"), "Alice lunch?");
  EXPECT_EQ(strip_author_colon_prefix("Al: x", "Alice"), "Al: x");
}

TEST(WhatsappTextRules, MessagesFromRows) {
  const WhatsappRow own{"ok", "9:00", "", true};
  const WhatsappRow other{"hi", "9:01", "Alice", false};
  EXPECT_EQ(build_whatsapp_message(own, std::nullopt), (Message{"You", "9:00", "ok", true, {}}));
  EXPECT_EQ(build_whatsapp_message(own, std::string("Minh")),
            (Message{"Minh", "9:00", "ok", true, {}}));
  EXPECT_EQ(build_whatsapp_message(own, std::string("")), (Message{"You", "9:00", "ok", true, {}}));
  EXPECT_EQ(build_whatsapp_message(other, std::string("Minh")),
            (Message{"Alice", "9:01", "hi", false, {}}));
  EXPECT_EQ(build_whatsapp_message(WhatsappRow{"hi", "9:01", "", false}, std::nullopt),
            (Message{"", "9:01", "hi", false, {}}));
}

TEST(WhatsappTextRules, HugeTextsStayLinear) {
  // 100,000 characters of digits and colons: no token, no split, no hang.
  std::string digits;
  for (int i = 0; i < 25000; ++i) digits += "1:2:";
  EXPECT_TRUE(find_time_tokens(digits).empty());
  std::string words(100000, 'a');
  words += " 10:42";
  const Split split = split_row_label_time(words);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first.size(), 100000u);
  EXPECT_EQ(split->second, "10:42");
  EXPECT_FALSE(looks_like_phone_number("+" + std::string(100000, '1') + "x"));
  // A broken sequence (texts from the desktop are whole, a bad text need not
  // be) is no white space and no mark: it stays.
  EXPECT_EQ(strip_direction_marks(" \xE2\x80 "), "\xE2\x80");
  EXPECT_EQ(trim_text("\xFF a \xFF"), "\xFF a \xFF");
}

}  // namespace
}  // namespace talvex
