#pragma once
// Strict JSON reading: a parsed tree that keeps every member (duplicates
// included) with its position, the typed readers, and the helpers that
// records are read with. Error texts follow one style everywhere:
// "invalid type: string \"x\", expected u32", "duplicate field `x`",
// "missing field `x`", with " at line L column C" added when the value came
// from text.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "os/result.hpp"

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
  // Elements or members that a parse with a shape checked but did not build.
  std::size_t skipped = 0;
};

struct Member {
  std::string key;
  Position pos;
  Node value;
};

inline constexpr int DEFAULT_MAX_DEPTH = 128;

struct Shape;

// One field of a record: its key and what its reader reads of its value
// (nullptr: the whole value).
struct Field {
  std::string_view key;
  const Shape* shape = nullptr;
};

// What a reader will look at of a value, so that a parse can check the rest
// of the text without building it: a large unknown value then costs no
// memory. A tree parsed with a shape holds only what the shape names, so
// read it only with readers that skip unknown keys.
struct Shape {
  enum class Kind {
    Whole,   // every part is built
    Record,  // the members named in `fields` (or the first elements, by
             // position); other members and further elements are skipped
    List,    // every element, each of shape `items`; an object's members are skipped
    Scalar,  // a string, number, boolean or null; a container keeps only its kind
  };
  Kind kind = Kind::Whole;
  std::span<const Field> fields;  // Record
  const Shape* items = nullptr;   // List; nullptr: elements are built whole

  static constexpr Shape record(std::span<const Field> fields) {
    return {Kind::Record, fields, nullptr};
  }
  static constexpr Shape list(const Shape* items) { return {Kind::List, {}, items}; }
};

inline constexpr Shape SCALAR{Shape::Kind::Scalar, {}, nullptr};
inline constexpr Shape SCALAR_LIST = Shape::list(&SCALAR);

struct ParseOptions {
  int max_depth = DEFAULT_MAX_DEPTH;
  const Shape* shape = nullptr;  // nullptr: the whole tree is built
};

// Parses one JSON value followed only by white space. Strings must be valid
// UTF-8; an escaped lone surrogate becomes U+FFFD. Nesting deeper than
// max_depth is an error ("recursion limit exceeded"), never a stack overflow.
// Parts the shape leaves out are checked by the same rules, so errors and
// their positions do not depend on the shape.
Read<Node> parse(std::string_view text, int max_depth = DEFAULT_MAX_DEPTH);
Read<Node> parse(std::string_view text, const ParseOptions& options);
// Whether `parse` would read the text; builds nothing, so valid text costs
// no allocation.
bool is_json_text(std::string_view text, int max_depth = DEFAULT_MAX_DEPTH);

// The same tree from a value that is already parsed (no positions), under
// the same depth limit.
Read<Node> from_value(const nlohmann::json& value, int max_depth = DEFAULT_MAX_DEPTH);
Read<Node> from_value(const nlohmann::ordered_json& value, int max_depth = DEFAULT_MAX_DEPTH);

// How a value is named in "invalid type" errors: string "x", integer `5`,
// floating point `2.5`, boolean `true`, null, map, sequence.
std::string describe(const Node& node);
// An object's member of that key, the last where the key is given more than
// once (as a JSON object reads); nullptr when there is none.
const Node* member(const Node& object, std::string_view key);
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

// Whether keys that are not fields are skipped (records this program wrote
// and a later version may extend) or fail the record (files written by
// hand, where an unknown key is a typo: "unknown field `x`"; such records
// take the object form only).
enum class UnknownKeys { Skip, Fail };

// A record given as an object (fields by key) or as an array (fields by
// position, in declaration order). A key given twice is "duplicate field
// `x`" at its second occurrence.
class RecordReader {
 public:
  // `record` names the record in errors, such as "struct Config".
  static Read<RecordReader> open(const Node& node, std::string_view record,
                                 std::span<const std::string_view> fields,
                                 UnknownKeys unknown = UnknownKeys::Skip);
  static Read<RecordReader> open(const Node& node, std::string_view record,
                                 std::span<const Field> fields,
                                 UnknownKeys unknown = UnknownKeys::Skip);

  // The field's value, or nullptr when it was not given.
  const Node* get(std::size_t index) const { return values_[index]; }
  // The field's value; its absence is "missing field `x`" for an object and
  // "invalid length N, expected {record} with M elements" for an array.
  Read<const Node*> require(std::size_t index) const;

 private:
  RecordReader() = default;
  std::string_view key(std::size_t index) const {
    return names_.empty() ? fields_[index].key : names_[index];
  }
  template <class Key>
  static Read<RecordReader> open_with(const Node& node, std::string_view record, std::size_t count,
                                      Key&& key, UnknownKeys unknown);

  const Node* node_ = nullptr;
  std::string record_;
  std::span<const std::string_view> names_;
  std::span<const Field> fields_;
  std::vector<const Node*> values_;
};

// When several fields are wrong, which problem a record reports: the first
// in field order (reading stops there), or the first a reader of the text
// meets (a missing field is noticed at the record's end; values without
// positions fall back to field order).
enum class FirstProblem { InFieldOrder, InText };

struct RecordRules {
  UnknownKeys unknown = UnknownKeys::Skip;
  FirstProblem first = FirstProblem::InFieldOrder;
};

// Reads one record field by field. Each step reads a field into its target;
// the record keeps the first problem (by its rules) and `finish` answers
// either the value or that problem:
//
//   Reaction out;
//   json::Record r(node, "struct Reaction", REACTION_SHAPE);
//   r.required(EMOJI, out.emoji, json::read_string);
//   r.optional(COUNT, out.count, json::read_u64);
//   return r.finish(std::move(out));
class Record {
 public:
  Record(const Node& node, std::string_view record, std::span<const std::string_view> fields,
         RecordRules rules = {});
  Record(const Node& node, std::string_view record, const Shape& shape, RecordRules rules = {});

  bool ok() const { return !problem_; }
  // The field's value; nullptr when it was not given or the record did not open.
  const Node* get(std::size_t field) const { return reader_ ? reader_->get(field) : nullptr; }

  // Reads the field with `read` when it was given; when not, `out` keeps its value.
  template <class T, class F>
  Record& optional(std::size_t field, T& out, F&& read) {
    if (!reading()) return *this;
    if (const Node* node = reader_->get(field)) store(read(*node), out);
    return *this;
  }

  // Reads the field with `read`; its absence is a problem (see RecordReader::require).
  template <class T, class F>
  Record& required(std::size_t field, T& out, F&& read) {
    if (!reading()) return *this;
    if (const Node* node = reader_->get(field)) {
      store(read(*node), out);
    } else {
      require(field);
    }
    return *this;
  }

  // Only that the field was given.
  Record& require(std::size_t field);
  // A rule of the record's own was broken.
  Record& fail(Error error);

  template <class T>
  Read<T> finish(T value) {
    if (problem_) return talvex::fail(std::move(*problem_));
    return value;
  }

 private:
  bool reading() const { return reader_ && (!problem_ || rules_.first == FirstProblem::InText); }
  void note(Error error, bool at_end);

  template <class R, class T>
  void store(R&& read, T& out) {
    if (read) {
      out = std::move(read).value();
    } else {
      note(std::move(read).error(), false);
    }
  }

  RecordRules rules_;
  std::optional<RecordReader> reader_;
  std::optional<Error> problem_;
  bool problem_at_end_ = false;
};

// A reader of a list whose elements are read with `item`, for Record steps.
template <class T, class F>
auto list_of(F item) {
  return [item](const Node& node) { return read_list_of<T>(node, item); };
}

// Parses the text and reads it with `reader`: one error for both steps.
template <class T, class F>
Read<T> parse_as(std::string_view text, F&& reader, const ParseOptions& options = {}) {
  Read<Node> node = parse(text, options);
  if (!node) return fail(std::move(node).error());
  return reader(*node);
}

// The read as a result whose error is the whole text (with its position).
template <class T>
Result<T> with_error_text(Read<T> read) {
  if (!read) return fail(read.error().to_string());
  return std::move(read).value();
}

}  // namespace talvex::json
