#include "base/unicode.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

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
