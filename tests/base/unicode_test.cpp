#include "base/unicode.hpp"

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/file_bytes.hpp"
#include "support/joined_texts.hpp"

namespace talvex::unicode {
namespace {

TEST(Unicode, TrimsEveryWhiteSpaceCharacterAtBothEnds) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\r\v\f x \xC2\x85", "x"},  // ends with NEL
      {"\xC2\xA0\xE3\x80\x80name\xE2\x80\x83\xE2\x80\xA8", "name"},  // NBSP, ideographic, em, LS
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},                      // zero-width space is not White_Space
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

using testing::for_each_joined;

// Pieces that sit where trimming, validation and lower-casing part ways:
// white space of every length, a combining mark, characters that are no
// white space, ill-formed sequences (cut, overlong, a surrogate, stray
// bytes) and U+FFFD itself.
const std::vector<std::string> EDGE_PIECES = {
    " ",        "\t",         "\xC2\xA0",     "\xE3\x80\x80", "\xC2\x85", "\xE2\x80\xA8",
    "a",        "\xC3\xA9",   "\xCC\x81",     "\xE2\x80\x8B", "\x80",     "\xFF",
    "\xE2\x80", "\xF0\x9F\x98", "\xED\xA0\x80", "\xEF\xBF\xBD", "\xC0\xAF", "\xF0\x9F\x98\x80",
};

// The trimming rule read code point by code point, repaired through UTF-16.
std::string trim_by_code_points(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t i = begin;
    if (!is_white_space(next_code_point(text, i))) break;
    begin = i;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    if (!is_white_space(next_code_point(text, i))) end = i;
  }
  return from_utf16(to_utf16(text.substr(begin, end - begin)));
}

TEST(Unicode, TrimmingValidTextInPlaceMatchesTheRuleOnEveryText) {
  std::size_t texts = 0;
  for_each_joined(EDGE_PIECES, 4, [&](const std::string& text) {
    ++texts;
    ASSERT_EQ(trim_white_space(text), trim_by_code_points(text)) << ::testing::PrintToString(text);
    // Valid text, and only valid text, comes back from UTF-16 unchanged.
    const std::string repaired = from_utf16(to_utf16(text));
    ASSERT_EQ(is_valid_utf8(text), repaired == text) << ::testing::PrintToString(text);
    ASSERT_EQ(make_valid_utf8(text), repaired) << ::testing::PrintToString(text);
  });
  EXPECT_GT(texts, 100000u);
}

TEST(Unicode, TrimKeepsTheInsideAndRepairsOnlyIllFormedText) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {" \xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
      {"e\xCC\x81\xC2\xA0", "e\xCC\x81"},               // a combining mark stays with its letter
      {"\xCC\x81 x", "\xCC\x81 x"},                       // and is no white space on its own
      {" a\xFF ", "a\xEF\xBF\xBD"},                       // a stray byte becomes U+FFFD
      {"\xE2\x80 ", "\xEF\xBF\xBD"},                     // so does a cut sequence before a blank
      {"\xE2\x80\xA8\xE2\x80", "\xEF\xBF\xBD"},         // a cut one after a line separator
      {"x \xC0\xAF", "x \xEF\xBF\xBD\xEF\xBF\xBD"},        // an overlong form: one per byte
      {"\xEF\xBF\xBD ", "\xEF\xBF\xBD"},                 // U+FFFD itself is kept as it is
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Unicode, OnlyTwoCharactersOutsideAsciiLowerCaseToAscii) {
  // What `lowered_may_contain` relies on, checked on every code point.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string one = from_utf16(c < 0x10000 ? std::u16string(1, static_cast<char16_t>(c))
                                 : std::u16string{static_cast<char16_t>(0xD7C0 + (c >> 10)),
                                                  static_cast<char16_t>(0xDC00 | (c & 0x3FF))});
    const std::string lowered = to_lower(one);
    bool ascii = false;
    for (char b : lowered) ascii = ascii || static_cast<unsigned char>(b) < 0x80;
    if (!ascii) continue;
    if (c < 0x80) {
      const char expected =
          c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      ASSERT_EQ(lowered, std::string(1, expected)) << static_cast<unsigned>(c);
    } else if (c == 0x130) {
      ASSERT_EQ(lowered, "i\xCC\x87");
    } else {
      ASSERT_EQ(c, char32_t{0x212A}) << "lower-cases to ASCII: " << static_cast<unsigned>(c);
      ASSERT_EQ(lowered, "k");
    }
  }
}

TEST(Unicode, LoweredMayContainAnswersAsLowerCasingWould) {
  const std::vector<std::string> pieces = {
      "Y", "o", "U", "you", " ", "\xC4\xB0", "\xE2\x84\xAA", "\xCE\xA3", "\xEF\xBC\xB9", "\xCC\x81",
      "\xFF", "\xE2\x80", "\xC3\x89", "K", "I", "\xC3\x9F",
  };
  // The needles decided without lower-casing, and those that always give
  // true (they hold "i", "k" or a character outside ASCII).
  const std::vector<std::string> exact = {"you", "o", "yo u", "(you", "u?"};
  const std::vector<std::string> undecided = {"k", "i", "ik", "\xC3\xA9", "\xCF\x83", "i\xCC\x87"};
  for_each_joined(pieces, 4, [&](const std::string& text) {
    const std::string lowered = to_lower(text);
    for (const std::string& needle : exact) {
      ASSERT_EQ(lowered_may_contain(text, needle), lowered.find(needle) != std::string::npos)
          << ::testing::PrintToString(text) << " / " << needle;
    }
    for (const std::string& needle : undecided) ASSERT_TRUE(lowered_may_contain(text, needle));
  });
  // An upper-case needle never occurs in lower-cased text.
  EXPECT_FALSE(lowered_may_contain("YOU", "YOU"));
  EXPECT_TRUE(lowered_may_contain("anything", ""));
}

// The table the page's check reads too: both decide alike what no answer
// text is.
struct VisibleTextTable {
  std::set<char32_t> invisible;
  std::vector<char32_t> visible;
};

VisibleTextTable visible_text_table() {
  const nlohmann::json table = nlohmann::json::parse(
      talvex::testing::slurp(std::filesystem::path(TALVEX_FIXTURES_DIR) / "visible_text.json"), nullptr, false);
  VisibleTextTable out;
  if (!table.is_object()) return out;
  const auto code = [](const nlohmann::json& hex) {
    return static_cast<char32_t>(std::stoul(hex.get<std::string>(), nullptr, 16));
  };
  for (const nlohmann::json& hex : table["invisible"]) out.invisible.insert(code(hex));
  for (const nlohmann::json& hex : table["visible"]) out.visible.push_back(code(hex));
  return out;
}

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

TEST(Unicode, NoVisibleTextIsWhiteSpaceAndInvisibleFormatCharactersAlone) {
  const VisibleTextTable table = visible_text_table();
  ASSERT_FALSE(table.invisible.empty()) << "tests/fixtures/visible_text.json";
  // Every code point: invisible exactly when the table says so.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ASSERT_EQ(is_white_space(c) || is_invisible_format(c), table.invisible.contains(c)) << std::hex << static_cast<unsigned>(c);
  }
  std::string all;
  for (char32_t c : table.invisible) {
    EXPECT_FALSE(has_visible_text(utf8(c))) << std::hex << static_cast<unsigned>(c);
    all += utf8(c);
  }
  EXPECT_FALSE(has_visible_text(all));
  EXPECT_FALSE(has_visible_text(""));
  for (char32_t c : table.visible) {
    EXPECT_TRUE(has_visible_text(utf8(c))) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(has_visible_text(all + utf8(c) + all)) << std::hex << static_cast<unsigned>(c);
  }
  // Ill-formed bytes read as U+FFFD, which shows.
  EXPECT_TRUE(has_visible_text("\xEF\xBB"));
}

TEST(Unicode, LowerCasesFully) {
  EXPECT_EQ(to_lower("HeLLo"), "hello");
  EXPECT_EQ(to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");       // ÉTÉ
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");                       // İ becomes two characters
  EXPECT_EQ(to_lower("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");       // ΣΑ
}

TEST(Unicode, AlphanumericCoversLettersAndAllNumbers) {
  for (char32_t c : {U'a', U'Z', U'7', U'é', U'ж', U'中', U'٣', U'Ⅻ', U'½'}) {
    EXPECT_TRUE(is_alphanumeric(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U' ', U'_', U'-', U'!', U'😀', U'\u200B'}) {
    EXPECT_FALSE(is_alphanumeric(c)) << static_cast<unsigned>(c);
  }
}

TEST(Unicode, CountsCodePointsAndRepairsInvalidText) {
  EXPECT_EQ(code_point_count("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  EXPECT_TRUE(is_valid_utf8("a\xEF\xBF\xBD"));
  EXPECT_FALSE(is_valid_utf8("a\xED\xA0\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_EQ(make_valid_utf8("a\x80" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(make_valid_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
}

TEST(Unicode, SequenceLengthIsZeroForEveryIllFormedStart) {
  const struct {
    std::string_view text;
    std::size_t length;
  } cases[] = {
      {"", 0},
      {"a\xC3", 1},
      {"\xC3\xA9", 2},
      {"\xE2\x82\xAC!", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xC3", 0},              // cut short
      {"\xE2\x82", 0},          // cut short
      {"\x80", 0},              // a tail byte first
      {"\xC0\xAF", 0},          // overlong
      {"\xE0\x80\xAF", 0},      // overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_sequence_length(c.text), c.length) << ::testing::PrintToString(c.text);
}

TEST(Unicode, Utf16ConversionReplacesUnpairedSurrogates) {
  EXPECT_EQ(from_utf16(u"h\u00e9"), "h\xC3\xA9");
  std::u16string lone = {u'a', static_cast<char16_t>(0xD83D), u'b'};
  EXPECT_EQ(from_utf16(lone), "a\xEF\xBF\xBD" "b");
  std::u16string pair = {static_cast<char16_t>(0xD83D), static_cast<char16_t>(0xDE00)};
  EXPECT_EQ(from_utf16(pair), "\xF0\x9F\x98\x80");
  EXPECT_EQ(to_utf16("\xF0\x9F\x98\x80"), pair);
}

const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf8StreamDecoder, KeepsASplitCharacterPending) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> outputs;  // what each feed returns
  };
  const std::vector<Case> cases = {
      {{"\xC3", "\xA9"}, {"", "\xC3\xA9"}},
      {{"a\xE2", "\x82\xAC" "b"}, {"a", "\xE2\x82\xAC" "b"}},
      {{"\xE2\x82", "\xAC"}, {"", "\xE2\x82\xAC"}},
      {{"\xF0", "\x9F\x98", "\x80!"}, {"", "", "\xF0\x9F\x98\x80!"}},
      {{"\xF0\x9F\x98", "\x80"}, {"", "\xF0\x9F\x98\x80"}},
      // A sequence that turns out wrong is replaced once its fault shows.
      {{"\xC3", "a"}, {"", FFFD + "a"}},
      {{"\xE2\x82", "x"}, {"", FFFD + "x"}},
      {{"\xFF", "a"}, {FFFD, "a"}},
      {{"\xC0\xAF"}, {FFFD + FFFD}},           // overlong
      {{"\xED\xA0\x80"}, {FFFD + FFFD + FFFD}},  // surrogate
      {{"\xF4\x90\x80\x80"}, {FFFD + FFFD + FFFD + FFFD}},  // past U+10FFFF
      {{"\xE0", "\x80"}, {"", FFFD + FFFD}},
  };
  for (const Case& c : cases) {
    Utf8StreamDecoder decoder;
    std::vector<std::string> got;
    for (const std::string& chunk : c.chunks) got.push_back(decoder.feed(chunk));
    EXPECT_EQ(got, c.outputs) << ::testing::PrintToString(c.chunks);
  }
  Utf8StreamDecoder decoder;
  EXPECT_EQ(decoder.feed("x\xF0\x9F"), "x");
  EXPECT_EQ(decoder.pending_size(), 2u);
  EXPECT_EQ(decoder.finish(), FFFD);
  EXPECT_EQ(decoder.finish(), "");
}

// Every way of cutting a text in two decodes as the whole text does.
TEST(Utf8StreamDecoder, AnySplitMatchesWholeDecoding) {
  const std::vector<std::string> texts = {
      "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD",
      "bad \xFF\xFE mid \xE2\x82 x \xF0\x9F\x98 y \xC0\xAF \xED\xA0\x80 end",
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
  };
  for (const std::string& text : texts) {
    const std::string whole = make_valid_utf8(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      Utf8StreamDecoder decoder;
      std::string got = decoder.feed(text.substr(0, cut));
      got += decoder.feed(text.substr(cut));
      got += decoder.finish();
      EXPECT_EQ(got, whole) << "cut at " << cut;
    }
    Utf8StreamDecoder bytewise;
    std::string got;
    for (char c : text) got += bytewise.feed(std::string(1, c));
    EXPECT_EQ(got + bytewise.finish(), whole);
  }
}

}  // namespace
}  // namespace talvex::unicode
