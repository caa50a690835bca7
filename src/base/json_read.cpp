// Compiled on its own (ALONE in src/CMakeLists.txt): its file-local
// `REPLACEMENT` is unicode.cpp's too.
#include "base/json_read.hpp"

#include <charconv>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/echo.hpp"
#include "base/unicode.hpp"

namespace talvex::json {

std::string Error::to_string() const {
  if (pos.line == 0) return message;
  return fmt::format("{} at line {} column {}", message, pos.line, pos.column);
}

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// What to do with one member or element: build it (with the shape its
// reader reads of it) or only check it.
struct Plan {
  bool build;
  const Shape* shape;
};

Plan member_plan(const Shape* shape, std::string_view key) {
  if (shape == nullptr) return {true, nullptr};
  switch (shape->kind) {
    case Shape::Kind::Whole:
      return {true, nullptr};
    case Shape::Kind::Record:
      for (const Field& field : shape->fields) {
        if (field.key == key) return {true, field.shape};
      }
      return {false, nullptr};
    case Shape::Kind::List:
    case Shape::Kind::Scalar:
      break;
  }
  return {false, nullptr};
}

Plan item_plan(const Shape* shape, std::size_t index) {
  if (shape == nullptr) return {true, nullptr};
  switch (shape->kind) {
    case Shape::Kind::Whole:
      return {true, nullptr};
    case Shape::Kind::Record:
      if (index < shape->fields.size()) return {true, shape->fields[index].shape};
      return {false, nullptr};
    case Shape::Kind::List:
      return {true, shape->items};
    case Shape::Kind::Scalar:
      break;
  }
  return {false, nullptr};
}

// One grammar for building and for checking: a null target checks the text
// by the same rules and builds nothing.
class Parser {
 public:
  Parser(std::string_view text, int max_depth) : s_(text), max_depth_(max_depth) {}

  Read<Node> document(const Shape* shape) {
    skip_white_space();
    Node root;
    if (Problem p = value(0, shape, &root)) return fail(std::move(*p));
    skip_white_space();
    if (i_ != s_.size()) return fail(error("trailing characters"));
    return root;
  }

  // The same rules, building nothing.
  bool check() {
    skip_white_space();
    if (value(0, nullptr, nullptr)) return false;
    skip_white_space();
    return i_ == s_.size();
  }

 private:
  using Problem = std::optional<Error>;

  Position here() const { return {line_, i_ - line_start_ + 1}; }
  Error error(std::string message) const { return {std::move(message), here()}; }
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }

  void skip_white_space() {
    while (!at_end()) {
      char c = peek();
      if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else {
        break;
      }
    }
  }

  // `out` is null when the value is only checked.
  Problem value(int depth, const Shape* shape, Node* out) {
    if (at_end()) return error("EOF while parsing a value");
    if (out != nullptr) out->pos = here();
    char c = peek();
    switch (c) {
      case '{':
        return object(depth + 1, shape, out);
      case '[':
        return array(depth + 1, shape, out);
      case '"':
        if (out != nullptr) out->kind = Kind::String;
        return string(out != nullptr ? &out->text : nullptr);
      case 't':
      case 'f':
      case 'n':
        return literal(out);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return error("expected value");
    }
  }

  Problem literal(Node* out) {
    struct Word {
      std::string_view text;
      Kind kind;
      bool value;
    };
    static constexpr Word words[] = {
        {"true", Kind::Bool, true}, {"false", Kind::Bool, false}, {"null", Kind::Null, false}};
    for (const Word& w : words) {
      if (w.text[0] != peek()) continue;
      for (char expected : w.text) {
        if (at_end()) return error("EOF while parsing a value");
        if (peek() != expected) return error("expected ident");
        ++i_;
      }
      if (out != nullptr) {
        out->kind = w.kind;
        out->boolean = w.value;
      }
      return std::nullopt;
    }
    return error("expected value");
  }

  Problem number(Node* out) {
    std::size_t start = i_;
    auto digits = [&] {
      std::size_t from = i_;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++i_;
      return i_ - from;
    };
    if (peek() == '-') ++i_;
    if (at_end()) return error("EOF while parsing a value");
    if (peek() == '0') {
      ++i_;
    } else if (digits() == 0) {
      return error("invalid number");
    }
    if (!at_end() && peek() == '.') {
      ++i_;
      if (digits() == 0) return error(at_end() ? "EOF while parsing a value" : "invalid number");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (digits() == 0) return error(at_end() ? "EOF while parsing a value" : "invalid number");
    }
    if (out != nullptr) {
      out->kind = Kind::Number;
      out->text = std::string(s_.substr(start, i_ - start));
    }
    return std::nullopt;
  }

  Read<unsigned> hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail(error("EOF while parsing a string"));
      char c = peek();
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else return fail(error("invalid escape"));
      v = v * 16 + d;
      ++i_;
    }
    return v;
  }

  // At the opening quotation mark; `out` is null when the string is only checked.
  Problem string(std::string* out) {
    ++i_;
    auto add = [&](std::string_view part) {
      if (out != nullptr) out->append(part);
    };
    while (true) {
      if (at_end()) return error("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++i_;
        return std::nullopt;
      }
      if (c < 0x20) return error("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        ++i_;
        if (at_end()) return error("EOF while parsing a string");
        char e = peek();
        ++i_;
        switch (e) {
          case '"': add("\""); break;
          case '\\': add("\\"); break;
          case '/': add("/"); break;
          case 'b': add("\b"); break;
          case 'f': add("\f"); break;
          case 'n': add("\n"); break;
          case 'r': add("\r"); break;
          case 't': add("\t"); break;
          case 'u': {
            Read<unsigned> unit = hex4();
            if (!unit) return std::move(unit).error();
            char32_t point = escaped_code_point(*unit);
            if (out != nullptr) unicode::append_utf8(*out, point);
            break;
          }
          default:
            --i_;
            return error("invalid escape");
        }
        continue;
      }
      // A run of plain characters at once.
      std::size_t from = i_;
      while (!at_end()) {
        unsigned char d = static_cast<unsigned char>(peek());
        if (d == '"' || d == '\\' || d < 0x20) break;
        std::size_t n = unicode::utf8_sequence_length(s_.substr(i_));
        if (n == 0) {
          add(s_.substr(from, i_ - from));
          return error("invalid unicode code point");
        }
        i_ += n;
      }
      add(s_.substr(from, i_ - from));
    }
  }

  // A lone surrogate, which text from UI Automation can carry, becomes
  // U+FFFD rather than failing the whole value.
  char32_t escaped_code_point(unsigned unit) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) return REPLACEMENT;
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    if (s_.substr(i_, 2) != "\\u") return REPLACEMENT;
    std::size_t save = i_;
    i_ += 2;
    Read<unsigned> low = hex4();
    if (!low || *low < 0xDC00 || *low > 0xDFFF) {
      i_ = save;
      return REPLACEMENT;
    }
    return 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00);
  }

  Problem array(int depth, const Shape* shape, Node* out) {
    if (depth > max_depth_) return error("recursion limit exceeded");
    if (out != nullptr) out->kind = Kind::Array;
    ++i_;
    skip_white_space();
    if (!at_end() && peek() == ']') {
      ++i_;
      return std::nullopt;
    }
    for (std::size_t index = 0;; ++index) {
      skip_white_space();
      if (at_end()) return error("EOF while parsing a list");
      if (peek() == ']') return error("trailing comma");
      Plan plan = out != nullptr ? item_plan(shape, index) : Plan{false, nullptr};
      Node* item = nullptr;
      if (plan.build) {
        item = &out->items.emplace_back();
      } else if (out != nullptr) {
        ++out->skipped;
      }
      if (Problem p = value(depth, plan.shape, item)) return p;
      skip_white_space();
      if (at_end()) return error("EOF while parsing a list");
      char c = peek();
      ++i_;
      if (c == ']') return std::nullopt;
      if (c != ',') {
        --i_;
        return error("expected `,` or `]`");
      }
    }
  }

  Problem object(int depth, const Shape* shape, Node* out) {
    if (depth > max_depth_) return error("recursion limit exceeded");
    if (out != nullptr) out->kind = Kind::Object;
    ++i_;
    skip_white_space();
    if (!at_end() && peek() == '}') {
      ++i_;
      return std::nullopt;
    }
    std::string key;
    while (true) {
      skip_white_space();
      if (at_end()) return error("EOF while parsing an object");
      if (peek() == '}') return error("trailing comma");
      if (peek() != '"') return error("key must be a string");
      Position key_pos = here();
      key.clear();
      if (Problem p = string(out != nullptr ? &key : nullptr)) return p;
      skip_white_space();
      if (at_end()) return error("EOF while parsing an object");
      if (peek() != ':') return error("expected `:`");
      ++i_;
      skip_white_space();
      Plan plan = out != nullptr ? member_plan(shape, key) : Plan{false, nullptr};
      Node* member_value = nullptr;
      if (plan.build) {
        Member& member = out->members.emplace_back();
        member.key = std::move(key);
        member.pos = key_pos;
        member_value = &member.value;
      } else if (out != nullptr) {
        ++out->skipped;
      }
      if (Problem p = value(depth, plan.shape, member_value)) return p;
      skip_white_space();
      if (at_end()) return error("EOF while parsing an object");
      char c = peek();
      ++i_;
      if (c == '}') {
        // A record's members stay for as long as the tree: without the
        // room left by the vector's growth (16 places for 10 members), a
        // long list of records takes a third less memory.
        if (out != nullptr) out->members.shrink_to_fit();
        return std::nullopt;
      }
      if (c != ',') {
        --i_;
        return error("expected `,` or `}`");
      }
    }
  }

  std::string_view s_;
  int max_depth_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

template <class J>
Read<Node> convert(const J& v, int depth, int max_depth) {
  Node node;
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary:
      node.kind = Kind::Null;
      break;
    case nlohmann::json::value_t::boolean:
      node.kind = Kind::Bool;
      node.boolean = v.template get<bool>();
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      node.kind = Kind::Number;
      node.text = v.dump();
      break;
    case nlohmann::json::value_t::string:
      node.kind = Kind::String;
      node.text = v.template get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
      if (depth >= max_depth) return fail(Error{"recursion limit exceeded", {}});
      node.kind = Kind::Array;
      for (const auto& item : v) {
        Read<Node> n = convert(item, depth + 1, max_depth);
        if (!n) return n;
        node.items.push_back(std::move(n).value());
      }
      break;
    case nlohmann::json::value_t::object:
      if (depth >= max_depth) return fail(Error{"recursion limit exceeded", {}});
      node.kind = Kind::Object;
      for (auto it = v.begin(); it != v.end(); ++it) {
        Read<Node> n = convert(it.value(), depth + 1, max_depth);
        if (!n) return n;
        node.members.push_back(Member{it.key(), {}, std::move(n).value()});
      }
      break;
  }
  return node;
}

bool is_integer_literal(std::string_view text) {
  return text.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace

Read<Node> parse(std::string_view text, int max_depth) {
  return Parser(text, max_depth).document(nullptr);
}

Read<Node> parse(std::string_view text, const ParseOptions& options) {
  return Parser(text, options.max_depth).document(options.shape);
}

bool is_json_text(std::string_view text, int max_depth) { return Parser(text, max_depth).check(); }

Read<Node> from_value(const nlohmann::json& value, int max_depth) {
  return convert(value, 0, max_depth);
}
Read<Node> from_value(const nlohmann::ordered_json& value, int max_depth) {
  return convert(value, 0, max_depth);
}

const Node* member(const Node& object, std::string_view key) {
  const Node* found = nullptr;
  for (const Member& each : object.members) {
    if (each.key == key) found = &each.value;
  }
  return found;
}

std::string describe(const Node& node) {
  switch (node.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return fmt::format("boolean `{}`", node.boolean ? "true" : "false");
    case Kind::Number:
      if (is_integer_literal(node.text)) return fmt::format("integer `{}`", echo(node.text));
      return fmt::format("floating point `{}`", echo(node.text));
    case Kind::String: {
      std::string quoted = nlohmann::json(echo(node.text)).dump(-1, ' ', false,
                                                          nlohmann::json::error_handler_t::replace);
      return fmt::format("string {}", quoted);
    }
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

Error invalid_type(const Node& node, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(node), expected), node.pos};
}

Read<std::string> read_string(const Node& node) {
  if (node.kind != Kind::String) return fail(invalid_type(node, "a string"));
  return node.text;
}

Read<bool> read_bool(const Node& node) {
  if (node.kind != Kind::Bool) return fail(invalid_type(node, "a boolean"));
  return node.boolean;
}

Read<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, std::string_view expected) {
  if (node.kind != Kind::Number || !is_integer_literal(node.text)) {
    return fail(invalid_type(node, expected));
  }
  auto out_of_range = [&] {
    return Error{fmt::format("invalid value: integer `{}`, expected {}", echo(node.text), expected),
                 node.pos};
  };
  if (node.text[0] == '-') {
    if (node.text == "-0") return std::uint64_t{0};
    return fail(out_of_range());
  }
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(node.text.data(), node.text.data() + node.text.size(), v);
  if (ec != std::errc{} || end != node.text.data() + node.text.size() || v > max) {
    return fail(out_of_range());
  }
  return v;
}

Read<std::int64_t> read_signed(const Node& node, std::int64_t min, std::int64_t max,
                               std::string_view expected) {
  if (node.kind != Kind::Number || !is_integer_literal(node.text)) {
    return fail(invalid_type(node, expected));
  }
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(node.text.data(), node.text.data() + node.text.size(), v);
  if (ec != std::errc{} || end != node.text.data() + node.text.size() || v < min || v > max) {
    return fail(Error{fmt::format("invalid value: integer `{}`, expected {}", echo(node.text), expected),
                      node.pos});
  }
  return v;
}

Read<std::uint8_t> read_u8(const Node& node) {
  Read<std::uint64_t> v = read_unsigned(node, std::numeric_limits<std::uint8_t>::max(), "u8");
  if (!v) return fail(std::move(v).error());
  return static_cast<std::uint8_t>(*v);
}

Read<std::uint32_t> read_u32(const Node& node) {
  Read<std::uint64_t> v = read_unsigned(node, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!v) return fail(std::move(v).error());
  return static_cast<std::uint32_t>(*v);
}

Read<std::uint64_t> read_u64(const Node& node) {
  return read_unsigned(node, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Read<std::int32_t> read_i32(const Node& node) {
  Read<std::int64_t> v = read_signed(node, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(), "i32");
  if (!v) return fail(std::move(v).error());
  return static_cast<std::int32_t>(*v);
}

Read<std::optional<std::string>> read_optional_string(const Node& node) {
  if (node.kind == Kind::Null) return std::optional<std::string>{};
  if (node.kind != Kind::String) return fail(invalid_type(node, "a string"));
  return std::optional<std::string>{node.text};
}

Read<std::vector<std::string>> read_string_list(const Node& node) {
  return read_list_of<std::string>(node, read_string);
}

Read<std::size_t> read_variant(const Node& node, std::span<const std::string_view> names) {
  auto by_name = [&](const std::string& name, Position pos) -> Read<std::size_t> {
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (names[k] == name) return k;
    }
    std::string allowed;
    for (std::size_t k = 0; k < names.size(); ++k) {
      allowed += fmt::format("{}`{}`", k == 0 ? "" : ", ", names[k]);
    }
    return fail(Error{fmt::format("unknown variant `{}`, expected one of {}", echo(name), allowed), pos});
  };
  if (node.kind == Kind::String) return by_name(node.text, node.pos);
  if (node.kind == Kind::Object) {
    if (node.members.size() != 1) {
      return fail(Error{fmt::format("invalid length {}, expected map with a single key",
                                    node.members.size()),
                        node.pos});
    }
    const Member& only = node.members.front();
    Read<std::size_t> index = by_name(only.key, only.pos);
    if (!index) return index;
    if (only.value.kind != Kind::Null) return fail(invalid_type(only.value, "unit variant"));
    return index;
  }
  return fail(invalid_type(node, "variant identifier"));
}

template <class Key>
Read<RecordReader> RecordReader::open_with(const Node& node, std::string_view record,
                                           std::size_t count, Key&& key, UnknownKeys unknown) {
  RecordReader reader;
  reader.node_ = &node;
  reader.record_ = std::string(record);
  reader.values_.assign(count, nullptr);
  auto index_of = [&](std::string_view name) {
    for (std::size_t k = 0; k < count; ++k) {
      if (key(k) == name) return k;
    }
    return count;
  };
  if (node.kind == Kind::Object) {
    if (unknown == UnknownKeys::Fail) {
      for (const Member& member : node.members) {
        if (index_of(member.key) == count) {
          return fail(Error{fmt::format("unknown field `{}`", echo(member.key)), member.pos});
        }
      }
    }
    for (const Member& member : node.members) {
      std::size_t k = index_of(member.key);
      if (k == count) continue;
      if (reader.values_[k] != nullptr) {
        return fail(Error{fmt::format("duplicate field `{}`", echo(member.key)), member.pos});
      }
      reader.values_[k] = &member.value;
    }
    return reader;
  }
  if (node.kind == Kind::Array && unknown == UnknownKeys::Skip) {
    std::size_t length = node.items.size() + node.skipped;
    if (length > count) {
      return fail(Error{
          fmt::format("invalid length {}, expected {} with {} elements", length, record, count),
          node.pos});
    }
    for (std::size_t k = 0; k < node.items.size(); ++k) reader.values_[k] = &node.items[k];
    return reader;
  }
  return fail(invalid_type(node, record));
}

Read<RecordReader> RecordReader::open(const Node& node, std::string_view record,
                                      std::span<const std::string_view> fields,
                                      UnknownKeys unknown) {
  Read<RecordReader> reader = open_with(
      node, record, fields.size(), [&](std::size_t k) { return fields[k]; }, unknown);
  if (reader) reader->names_ = fields;
  return reader;
}

Read<RecordReader> RecordReader::open(const Node& node, std::string_view record,
                                      std::span<const Field> fields, UnknownKeys unknown) {
  Read<RecordReader> reader = open_with(
      node, record, fields.size(), [&](std::size_t k) { return fields[k].key; }, unknown);
  if (reader) reader->fields_ = fields;
  return reader;
}

Read<const Node*> RecordReader::require(std::size_t index) const {
  if (values_[index] != nullptr) return values_[index];
  if (node_->kind == Kind::Object) {
    return fail(Error{fmt::format("missing field `{}`", key(index)), node_->pos});
  }
  return fail(Error{fmt::format("invalid length {}, expected {} with {} elements",
                                node_->items.size(), record_, values_.size()),
                    node_->pos});
}

// ---- Record ----

Record::Record(const Node& node, std::string_view record,
               std::span<const std::string_view> fields, RecordRules rules)
    : rules_(rules) {
  Read<RecordReader> opened = RecordReader::open(node, record, fields, rules.unknown);
  if (opened) {
    reader_.emplace(std::move(opened).value());
  } else {
    problem_ = std::move(opened).error();
  }
}

Record::Record(const Node& node, std::string_view record, const Shape& shape, RecordRules rules)
    : rules_(rules) {
  Read<RecordReader> opened = RecordReader::open(node, record, shape.fields, rules.unknown);
  if (opened) {
    reader_.emplace(std::move(opened).value());
  } else {
    problem_ = std::move(opened).error();
  }
}

Record& Record::require(std::size_t field) {
  if (!reading()) return *this;
  Read<const Node*> given = reader_->require(field);
  if (!given) note(std::move(given).error(), true);
  return *this;
}

Record& Record::fail(Error error) {
  if (reading()) note(std::move(error), false);
  return *this;
}

void Record::note(Error error, bool at_end) {
  if (problem_) {
    // Only reading in text order gets here with a problem already kept.
    auto key = [](const Position& pos, bool end) {
      return std::tuple(end, pos.line, pos.column);
    };
    if (!(key(error.pos, at_end) < key(problem_->pos, problem_at_end_))) return;
  }
  problem_ = std::move(error);
  problem_at_end_ = at_end;
}

}  // namespace talvex::json
