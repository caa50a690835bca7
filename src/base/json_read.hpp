#pragma once
// Strict JSON reading: a parsed tree that keeps every member (duplicates
// included) with its position, and the typed readers that records are built
// from. Error texts follow one style everywhere: "invalid type: string \"x\",
// expected u32", "duplicate field `x`", "missing field `x`", with
// " at line L column C" added when the value came from text.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace talvex::json {

// 1-based line and byte column; line 0 means the value did not come from text.
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
};

struct Error {
  std::string message;
  Position pos;

  // The message, with " at line L column C" when the position is known.
  std::string to_string() const;
};

template <class T>
using Read = Result<T, Error>;

enum class Kind { Null, Bool, Number, String, Array, Object };

struct Member;

struct Node {
  Kind kind = Kind::Null;
  Position pos;
  bool boolean = false;
  // The string's value, or a number's literal exactly as written.
  std::string text;
  std::vector<Node> items;      // Array
  std::vector<Member> members;  // Object, in text order, repeated keys kept
};

struct Member {
  std::string key;
  Position pos;
  Node value;
};

inline constexpr int DEFAULT_MAX_DEPTH = 128;

// Parses one JSON value followed only by white space. Strings must be valid
// UTF-8; an escaped lone surrogate becomes U+FFFD. Nesting deeper than
// max_depth is an error ("recursion limit exceeded"), never a stack overflow.
Read<Node> parse(std::string_view text, int max_depth = DEFAULT_MAX_DEPTH);

// The same tree from a value that is already parsed (no positions), under
// the same depth limit.
Read<Node> from_value(const nlohmann::json& value, int max_depth = DEFAULT_MAX_DEPTH);
Read<Node> from_value(const nlohmann::ordered_json& value, int max_depth = DEFAULT_MAX_DEPTH);

// How a value is named in "invalid type" errors: string "x", integer `5`,
// floating point `2.5`, boolean `true`, null, map, sequence.
std::string describe(const Node& node);
Error invalid_type(const Node& node, std::string_view expected);

Read<std::string> read_string(const Node& node);
Read<bool> read_bool(const Node& node);
// Whole numbers only: a fraction or exponent is a floating point value, a
// negative or too large one an "invalid value". `expected` names the type
// in errors ("u8", "u32", "u64").
Read<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, std::string_view expected);
Read<std::int64_t> read_signed(const Node& node, std::int64_t min, std::int64_t max,
                               std::string_view expected);
Read<std::uint8_t> read_u8(const Node& node);
Read<std::uint32_t> read_u32(const Node& node);
Read<std::uint64_t> read_u64(const Node& node);
Read<std::int32_t> read_i32(const Node& node);
// null reads as absent.
Read<std::optional<std::string>> read_optional_string(const Node& node);
Read<std::vector<std::string>> read_string_list(const Node& node);

// Reads every element of an array with `item`; the first failure fails all.
template <class T, class F>
Read<std::vector<T>> read_list_of(const Node& node, F&& item) {
  if (node.kind != Kind::Array) return fail(invalid_type(node, "a sequence"));
  std::vector<T> out;
  out.reserve(node.items.size());
  for (const Node& element : node.items) {
    Read<T> r = item(element);
    if (!r) return fail(std::move(r).error());
    out.push_back(std::move(r).value());
  }
  return out;
}

// Reads an enumeration given as one of `names` (exact, case-sensitive) or as
// an object whose only key is such a name and whose value is null. Answers
// the index of the name.
Read<std::size_t> read_variant(const Node& node, std::span<const std::string_view> names);

// A record given as an object (fields by key, unknown keys skipped) or as an
// array (fields by position, in declaration order).
class RecordReader {
 public:
  // `record` names the record in errors, such as "struct Config".
  static Read<RecordReader> open(const Node& node, std::string_view record,
                                 std::span<const std::string_view> fields);

  // The field's value, or nullptr when it was not given.
  const Node* get(std::size_t index) const { return values_[index]; }
  // The field's value; its absence is "missing field `x`" for an object and
  // "invalid length N, expected {record} with M elements" for an array.
  Read<const Node*> require(std::size_t index) const;

 private:
  RecordReader() = default;
  const Node* node_ = nullptr;
  std::string record_;
  std::span<const std::string_view> fields_;
  std::vector<const Node*> values_;
};

}  // namespace talvex::json
