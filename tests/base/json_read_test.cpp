#include "base/json_read.hpp"

#include <array>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace talvex::json {
namespace {

std::string parse_error(std::string_view text) {
  Read<Node> r = parse(text);
  EXPECT_FALSE(r.ok()) << text;
  return r ? std::string() : r.error().to_string();
}

TEST(JsonParse, KeepsMembersInOrderWithDuplicatesAndPositions) {
  Read<Node> r = parse("{\n  \"a\": 1,\n  \"b\": [true, null],\n  \"a\": \"x\"\n}");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  const Node& root = *r;
  ASSERT_EQ(root.kind, Kind::Object);
  ASSERT_EQ(root.members.size(), 3u);
  EXPECT_EQ(root.members[0].key, "a");
  EXPECT_EQ(root.members[2].key, "a");
  EXPECT_EQ(root.members[2].value.text, "x");
  EXPECT_EQ(root.members[1].value.items.size(), 2u);
  EXPECT_EQ(root.members[1].pos.line, 3u);
  EXPECT_EQ(root.members[1].pos.column, 3u);
  EXPECT_EQ(root.members[1].value.pos.column, 8u);
}

TEST(JsonParse, DecodesEscapesAndKeepsNumberLiterals) {
  Read<Node> r = parse(R"(["\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", -0.5e3, 12])");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->items[0].text, "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(r->items[1].text, "-0.5e3");
  EXPECT_EQ(r->items[2].text, "12");
}

TEST(JsonParse, LoneSurrogateEscapesBecomeReplacementCharacters) {
  Read<Node> r = parse(R"(["a\ud800b", "\udc00", "\ud800\u0041"])");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->items[0].text, "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(r->items[1].text, "\xEF\xBF\xBD");
  EXPECT_EQ(r->items[2].text, "\xEF\xBF\xBD" "A");
}

TEST(JsonParse, RejectsMalformedTextWithPosition) {
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   ", "EOF while parsing a value at line 1 column 4"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"\n\n  tru", "EOF while parsing a value at line 3 column 6"},
      {"nul1", "expected ident at line 1 column 4"},
      {"01", "trailing characters at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 2"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonParse, DeepNestingFailsInsteadOfOverflowingTheStack) {
  std::string deep(100000, '[');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 129");
  std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse(ok).ok());
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "{\"a\":";
  EXPECT_NE(parse_error(objects).find("recursion limit exceeded"), std::string::npos);
}

TEST(JsonFromValue, ConvertsParsedValuesAndBoundsDepth) {
  auto value = nlohmann::json::parse(R"({"b": 2.0, "a": [-1, "s", null, true]})");
  Read<Node> r = from_value(value);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->members.size(), 2u);
  EXPECT_EQ(r->members[0].key, "a");
  EXPECT_EQ(r->members[1].value.text, "2.0");
  EXPECT_EQ(r->members[0].value.items[0].text, "-1");
  EXPECT_EQ(r->members[0].value.pos.line, 0u);

  nlohmann::json deep = nlohmann::json::array();
  for (int i = 0; i < 200; ++i) deep = nlohmann::json::array({deep});
  EXPECT_FALSE(from_value(deep).ok());
}

Node node(std::string_view text) {
  Read<Node> r = parse(text);
  EXPECT_TRUE(r.ok()) << text;
  return r ? *r : Node{};
}

TEST(JsonTypedReaders, NumbersMustBeWholeAndInRange) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty: reads
  } cases[] = {
      {"0", ""},
      {"4294967295", ""},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 1"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 1"},
      {"2.0", "invalid type: floating point `2.0`, expected u32 at line 1 column 1"},
      {"1e3", "invalid type: floating point `1e3`, expected u32 at line 1 column 1"},
      {"\"2\"", "invalid type: string \"2\", expected u32 at line 1 column 1"},
      {"null", "invalid type: null, expected u32 at line 1 column 1"},
      {"99999999999999999999999", "invalid value: integer `99999999999999999999999`, expected u32 at line 1 column 1"},
  };
  for (const Case& c : cases) {
    Read<std::uint32_t> r = read_u32(node(c.text));
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().to_string(), c.error);
    }
  }
  EXPECT_EQ(*read_u32(node("4294967295")), 4294967295u);
  EXPECT_FALSE(read_u8(node("256")).ok());
  EXPECT_EQ(*read_i32(node("-2147483648")), -2147483648);
  EXPECT_FALSE(read_i32(node("2147483648")).ok());
}

TEST(JsonTypedReaders, NameWhatTheyExpected) {
  EXPECT_EQ(read_string(node("5")).error().message, "invalid type: integer `5`, expected a string");
  EXPECT_EQ(read_bool(node("\"true\"")).error().message,
            "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(read_string_list(node("[\"a\", 1]")).error().message,
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_string_list(node("{}")).error().message, "invalid type: map, expected a sequence");
  EXPECT_FALSE(read_optional_string(node("null"))->has_value());
  EXPECT_EQ(read_optional_string(node("[]")).error().message,
            "invalid type: sequence, expected a string");
}

constexpr std::array<std::string_view, 3> THEMES = {"system", "light", "dark"};

TEST(JsonTypedReaders, VariantsByNameOrUnitObject) {
  EXPECT_EQ(*read_variant(node("\"dark\""), THEMES), 2u);
  EXPECT_EQ(*read_variant(node("{\"light\": null}"), THEMES), 1u);
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"\"Dark\"", "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {"{\"dark\": 1}", "invalid type: integer `1`, expected unit variant"},
      {"{}", "invalid length 0, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected variant identifier"},
      {"null", "invalid type: null, expected variant identifier"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_variant(node(c.text), THEMES).error().message, c.error) << c.text;
  }
}

constexpr std::array<std::string_view, 2> HOTKEY_FIELDS = {"mods", "code"};

TEST(JsonRecordReader, ObjectFormByKey) {
  Node n = node(R"({"x": {"deep": [1, {"y": 2}]}, "code": "KeyA", "x": 3, "mods": []})");
  Read<RecordReader> r = RecordReader::open(n, "struct Hotkey", HOTKEY_FIELDS);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r->require(1))->text, "KeyA");
  EXPECT_EQ((*r->require(0))->kind, Kind::Array);

  Node missing = node(R"({"code": "KeyA"})");
  EXPECT_EQ(RecordReader::open(missing, "struct Hotkey", HOTKEY_FIELDS)->require(0).error().message,
            "missing field `mods`");
  EXPECT_EQ(RecordReader::open(missing, "struct Hotkey", HOTKEY_FIELDS)->get(0), nullptr);

  Node twice = node("{\"code\": \"a\",\n \"code\": \"b\"}");
  EXPECT_EQ(RecordReader::open(twice, "struct Hotkey", HOTKEY_FIELDS).error().to_string(),
            "duplicate field `code` at line 2 column 2");
}

TEST(JsonRecordReader, ArrayFormByPosition) {
  Node full = node(R"([["ctrl"], "KeyA"])");
  Read<RecordReader> r = RecordReader::open(full, "struct Hotkey", HOTKEY_FIELDS);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r->require(1))->text, "KeyA");

  Node short_array = node(R"([["ctrl"]])");
  EXPECT_EQ(RecordReader::open(short_array, "struct Hotkey", HOTKEY_FIELDS)->require(1).error().message,
            "invalid length 1, expected struct Hotkey with 2 elements");
  Node long_array = node(R"([[], "a", "b"])");
  EXPECT_EQ(RecordReader::open(long_array, "struct Hotkey", HOTKEY_FIELDS).error().message,
            "invalid length 3, expected struct Hotkey with 2 elements");
  EXPECT_EQ(RecordReader::open(node("\"x\""), "struct Hotkey", HOTKEY_FIELDS).error().message,
            "invalid type: string \"x\", expected struct Hotkey");
}

}  // namespace
}  // namespace talvex::json
