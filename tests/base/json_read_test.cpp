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
  for (const Case& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.error) << c.text;
    EXPECT_FALSE(is_json_text(c.text)) << c.text;
  }
  for (std::string_view good : {"1", " \"a\\u2028\" ", "{\"a\":[1,{\"b\":null}]}", "[]", "-0.5e+3"}) {
    EXPECT_TRUE(is_json_text(good)) << good;
  }
  EXPECT_FALSE(is_json_text(std::string(200, '[') + std::string(200, ']')));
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

// ---- Parsing with a shape ----

constexpr Field INNER_FIELDS[] = {{"code", &SCALAR}};
constexpr Shape INNER = Shape::record(INNER_FIELDS);
constexpr Shape INNER_LIST = Shape::list(&INNER);
constexpr Field OUTER_FIELDS[] = {{"name", &SCALAR}, {"inner", &INNER}, {"list", &INNER_LIST},
                                  {"whole", nullptr}};
constexpr Shape OUTER = Shape::record(OUTER_FIELDS);

Node shaped(std::string_view text, const Shape& shape) {
  Read<Node> r = parse(text, ParseOptions{.shape = &shape});
  EXPECT_TRUE(r.ok()) << text << ": " << (r ? "" : r.error().to_string());
  return r ? *r : Node{};
}

TEST(JsonParseShape, BuildsOnlyWhatTheShapeNames) {
  Node root = shaped(R"({"big": {"a": [1, 2, {"b": "c"}]}, "name": "n",
      "inner": {"code": "K", "extra": [true]}, "list": [{"code": "x", "more": {}}, {}],
      "whole": {"k": [1]}, "name": [9, 9]})",
                     OUTER);
  ASSERT_EQ(root.members.size(), 5u);  // both "name" members stay: a repeated key is an error
  EXPECT_EQ(root.skipped, 1u);
  EXPECT_EQ(root.members[0].key, "name");
  EXPECT_EQ(root.members[0].pos.line, 1u);
  EXPECT_EQ(root.members[0].pos.column, 36u);
  const Node& inner = root.members[1].value;
  ASSERT_EQ(inner.members.size(), 1u);
  EXPECT_EQ(inner.members[0].value.text, "K");
  EXPECT_EQ(inner.skipped, 1u);
  const Node& list = root.members[2].value;
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].members.size(), 1u);
  EXPECT_EQ(list.items[0].skipped, 1u);
  // Unnamed fields are built whole.
  EXPECT_EQ(root.members[3].value.members[0].value.items[0].text, "1");
  // A container where a scalar is read keeps its kind and position, nothing inside.
  const Node& scalar = root.members[4].value;
  EXPECT_EQ(scalar.kind, Kind::Array);
  EXPECT_TRUE(scalar.items.empty());
  EXPECT_EQ(scalar.skipped, 2u);
  EXPECT_EQ(describe(scalar), "sequence");
  EXPECT_EQ(scalar.pos.line, 3u);
}

TEST(JsonParseShape, ArrayFormKeepsTheFieldsAndCountsTheRest) {
  Node root = shaped(R"(["n", ["K", {"deep": [1]}], [], {}, [1, [2]], "x"])", OUTER);
  EXPECT_EQ(root.items.size(), 4u);
  EXPECT_EQ(root.skipped, 2u);
  EXPECT_EQ(root.items[1].items.size(), 1u);
  EXPECT_EQ(root.items[1].skipped, 1u);
  // The length error counts what was skipped.
  EXPECT_EQ(RecordReader::open(root, "struct Outer", OUTER.fields).error().message,
            "invalid length 6, expected struct Outer with 4 elements");
}

TEST(JsonParseShape, SkippedTextIsCheckedByTheSameRules) {
  // A shape that builds nothing of the value and one that builds all of
  // it fail at the same place with the same words.
  static constexpr Field NO_FIELDS[] = {{"zzz", nullptr}};
  static constexpr Shape NOTHING = Shape::record(NO_FIELDS);
  for (std::string_view text : {
           "{\"a\": [1,]}", "{\"a\": tru}", "{\"a\": {\"b\" 1}}", "{\"a\": \"x",
           "{\"a\": \"\xff\"}", "{\"a\": 1} x", "{\"a\": \"\\x\"}", "{\"a\": [01]}",
           "{\"a\": \"\\ud800\"}", "{\"a\": 1.}", "{\"a\": {\"k\": \"a\tb\"}}",
           "{\"\xc3\": 1}", "[[1, 2}]", "{\"a\": [{\"b\": -}]}", "{\"a\": {\"b\": 1,}}",
       }) {
    Read<Node> full = parse(text);
    for (const Shape* shape : {&NOTHING, &SCALAR, &SCALAR_LIST, &OUTER}) {
      Read<Node> part = parse(text, ParseOptions{.shape = shape});
      ASSERT_EQ(part.ok(), full.ok()) << text;
      if (!full) {
        EXPECT_EQ(part.error().to_string(), full.error().to_string()) << text;
      }
    }
  }
  std::string deep = "{\"skip\": " + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(parse(deep, ParseOptions{.shape = &NOTHING}).error().to_string(),
            "recursion limit exceeded at line 1 column 137");
  EXPECT_TRUE(parse(deep, ParseOptions{.max_depth = 300, .shape = &NOTHING}).ok());
}

// ---- Record ----

struct Pair {
  std::string name = "default";
  std::uint32_t count = 7;

  bool operator==(const Pair&) const = default;
};

constexpr Field PAIR_FIELDS[] = {{"name", &SCALAR}, {"count", &SCALAR}};
constexpr Shape PAIR = Shape::record(PAIR_FIELDS);

Read<Pair> read_pair(const Node& node, RecordRules rules, bool name_required) {
  Pair out;
  Record r(node, "struct Pair", PAIR, rules);
  if (name_required) {
    r.required(0, out.name, read_string);
  } else {
    r.optional(0, out.name, read_string);
  }
  r.optional(1, out.count, read_u32);
  return r.finish(std::move(out));
}

TEST(JsonRecord, ReadsGivenFieldsAndKeepsDefaultsForTheRest) {
  EXPECT_EQ(*read_pair(node(R"({"count": 2, "x": 1})"), {}, false), (Pair{"default", 2}));
  EXPECT_EQ(*read_pair(node(R"(["a"])"), {}, true), (Pair{"a", 7}));
  EXPECT_EQ(*read_pair(node(R"({"name": "b", "count": 3})"), {}, true), (Pair{"b", 3}));
  EXPECT_EQ(read_pair(node(R"({"count": 3})"), {}, true).error().message,
            "missing field `name`");
  EXPECT_EQ(read_pair(node("[]"), {}, true).error().message,
            "invalid length 0, expected struct Pair with 2 elements");
  EXPECT_EQ(read_pair(node("5"), {}, true).error().message,
            "invalid type: integer `5`, expected struct Pair");
}

TEST(JsonRecord, WhichProblemComesFirst) {
  const RecordRules in_text{.first = FirstProblem::InText};
  struct Case {
    std::string_view text;
    RecordRules rules;
    bool name_required;
    std::string_view error;
  } cases[] = {
      {R"({"count": "x", "name": 5})", {}, true, "invalid type: integer `5`, expected a string at line 1 column 24"},
      {R"({"count": "x", "name": 5})", in_text, true, "invalid type: string \"x\", expected u32 at line 1 column 11"},
      {R"({"name": 5, "count": "x"})", in_text, true, "invalid type: integer `5`, expected a string at line 1 column 10"},
      // A missing field is noticed at the record's end.
      {R"({"count": "x"})", {}, true, "missing field `name` at line 1 column 1"},
      {R"({"count": "x"})", in_text, true, "invalid type: string \"x\", expected u32 at line 1 column 11"},
      {R"(["x", "y"])", in_text, true, "invalid type: string \"y\", expected u32 at line 1 column 7"},
      // A key given twice fails before any field is read.
      {"{\"count\": \"x\",\n\"count\": 1}", in_text, false, "duplicate field `count` at line 2 column 1"},
  };
  for (const Case& c : cases) {
    Read<Pair> r = read_pair(node(c.text), c.rules, c.name_required);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error) << c.text;
  }
  // Without positions the text order falls back to field order.
  Read<Node> value = from_value(nlohmann::json::parse(R"({"count": "x", "name": 5})"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(read_pair(*value, in_text, true).error().to_string(),
            "invalid type: integer `5`, expected a string");
}

TEST(JsonRecord, UnknownKeysFailWhenTheRulesSaySo) {
  const RecordRules strict{.unknown = UnknownKeys::Fail};
  EXPECT_EQ(*read_pair(node(R"({"name": "a"})"), strict, false), (Pair{"a", 7}));
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"{\"name\": \"a\",\n \"nmae\": 1}", "unknown field `nmae` at line 2 column 2"},
      // Unknown keys are looked for before repeated ones.
      {R"({"name": "a", "name": "b", "x": 1})", "unknown field `x` at line 1 column 28"},
      {R"(["a", 1])", "invalid type: sequence, expected struct Pair at line 1 column 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_pair(node(c.text), strict, false).error().to_string(), c.error) << c.text;
  }
}

TEST(JsonRecord, RulesOfItsOwnAndPresenceOnly) {
  auto read = [](const Node& n) {
    Pair out;
    Record r(n, "struct Pair", PAIR);
    r.require(1);
    if (const Node* name = r.get(0); name != nullptr && name->text.empty()) {
      r.fail(Error{"an empty name", name->pos});
    }
    r.optional(0, out.name, read_string);
    return r.finish(std::move(out));
  };
  EXPECT_EQ(read(node(R"({"name": 5})")).error().message, "missing field `count`");
  EXPECT_EQ(read(node(R"({"count": 1, "name": ""})")).error().to_string(),
            "an empty name at line 1 column 22");
  EXPECT_EQ(*read(node(R"({"count": "not read", "name": "n"})")), (Pair{"n", 7}));
  Record closed(node("null"), "struct Pair", PAIR);
  EXPECT_FALSE(closed.ok());
  EXPECT_EQ(closed.get(0), nullptr);
}

TEST(JsonRecord, ParseAsGivesOneErrorForBothSteps) {
  auto read = [](const Node& n) { return read_pair(n, {}, true); };
  EXPECT_EQ(*parse_as<Pair>(R"({"name": "a", "skip": [1]})", read, {.shape = &PAIR}),
            (Pair{"a", 7}));
  EXPECT_EQ(parse_as<Pair>("{\"name\": ", read).error().to_string(),
            "EOF while parsing a value at line 1 column 10");
  EXPECT_EQ(parse_as<Pair>("{}", read).error().to_string(), "missing field `name` at line 1 column 1");
  Result<Pair> text = with_error_text(parse_as<Pair>("{\"count\": 1}", read));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "missing field `name` at line 1 column 1");
  EXPECT_EQ(*with_error_text(parse_as<Pair>("[\"z\"]", read)), (Pair{"z", 7}));

  auto pairs = list_of<Pair>(read);
  EXPECT_EQ(pairs(node(R"([["a"], {"name": "b"}])"))->size(), 2u);
  EXPECT_EQ(pairs(node(R"([["a"], {}])")).error().message, "missing field `name`");
}

}  // namespace
}  // namespace talvex::json
