#include "base/json_write.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talvex::json {
namespace {

TEST(JsonWrite, FileFormLaysOutNestedValuesWithTwoSpaces) {
  Ordered v = {{"b", 1}, {"a", Ordered::array({"x", "y"})}, {"e", Ordered::array()},
               {"o", {{"k", nullptr}}}, {"t", true}};
  EXPECT_EQ(to_file_form(v),
            "{\n  \"b\": 1,\n  \"a\": [\n    \"x\",\n    \"y\"\n  ],\n  \"e\": [],\n"
            "  \"o\": {\n    \"k\": null\n  },\n  \"t\": true\n}");
  EXPECT_EQ(to_compact(v), R"({"b":1,"a":["x","y"],"e":[],"o":{"k":null},"t":true})");
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
  std::string text = "q\" b\\ s/ \b\f\n\r\t \x01\x1f \x7f \xC3\xA9 \xF0\x9F\x98\x80";
  EXPECT_EQ(to_compact(Ordered(text)),
            "\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f \x7f \xC3\xA9 \xF0\x9F\x98\x80\"");
}

TEST(JsonWrite, InvalidUtf8IsReplacedNotThrown) {
  // A lone surrogate converted naively from UTF-16, a stray continuation
  // byte and a truncated sequence.
  std::string text = "a\xED\xA0\x80" "b\x80" "c\xE2\x82";
  std::string out;
  ASSERT_NO_THROW(out = to_compact(Ordered{{"t", text}}));
  EXPECT_EQ(out.find("\xED"), std::string::npos);
  EXPECT_NE(out.find("a\xEF\xBF\xBD"), std::string::npos);
  EXPECT_NE(out.find("b\xEF\xBF\xBD" "c"), std::string::npos);
  ASSERT_NO_THROW(to_file_form(Ordered::array({text})));
  ASSERT_NO_THROW(to_compact(nlohmann::json{{"t", text}}));
}

TEST(JsonWrite, SortedValuesWriteKeysInByteOrder) {
  nlohmann::json v = {{"b", 1}, {"B", 2}, {"a", 3}};
  EXPECT_EQ(to_compact(v), R"({"B":2,"a":3,"b":1})");
}

TEST(JsonWrite, NullableWritesAbsentAsNull) {
  EXPECT_EQ(to_compact(Ordered{{"a", nullable(std::optional<std::string>())},
                               {"b", nullable(std::optional<std::string>("x"))},
                               {"c", nullable(std::optional<int>(0))}}),
            R"({"a":null,"b":"x","c":0})");
  auto twice = [](int v) { return Ordered(v * 2); };
  EXPECT_EQ(to_compact(nullable(std::optional<int>(4), twice)), "8");
  EXPECT_EQ(to_compact(nullable(std::optional<int>(), twice)), "null");
}

// One text written on its own is what the library writes for it.
TEST(JsonWrite, StringLiteralIsTheCompactFormOfTheText) {
  std::string every_control;
  for (char c = 0; c < 0x20; ++c) every_control += c;
  const std::vector<std::string> texts = {
      "",
      "plain",
      "quote \" backslash \\ slash / del \x7F",
      every_control,
      "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xE2\x80\xA8 </script>",
      "a\xED\xA0\x80" "b\x80" "c\xE2\x82",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(string_literal(text), to_compact(Ordered(text))) << text;
  }
}

}  // namespace
}  // namespace talvex::json
