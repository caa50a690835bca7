#include "base/unicode.hpp"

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

}  // namespace
}  // namespace talvex::unicode
