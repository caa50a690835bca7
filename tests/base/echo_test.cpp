#include "base/echo.hpp"

#include <string>

#include <gtest/gtest.h>

namespace talvex {
namespace {

// Cut on a character, never inside one: an error text stays valid UTF-8 as
// far as its input was.
TEST(Echo, CutsAfterTheLimitOnACharacter) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string cut;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      {"\u00E9\u00E9\u00E9\u4E2D", 3, "\u00E9\u00E9\u00E9…"},
      {"a\U0001F600b", 2, "a\U0001F600…"},
      // An ill-formed byte counts as one character and is kept as it was.
      {"a\xff" "bc", 2, "a\xff…"},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_text(c.text, c.limit), c.cut) << c.text;

  const std::string long_value = std::string(ECHO_LIMIT - 1, 'a') + "\u00E9\u00E9";
  EXPECT_EQ(echo(long_value), std::string(ECHO_LIMIT - 1, 'a') + "\u00E9…");
  EXPECT_EQ(echo(std::string(ECHO_LIMIT, 'a')), std::string(ECHO_LIMIT, 'a'));
}

}  // namespace
}  // namespace talvex
