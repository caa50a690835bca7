#include "base/json_read.hpp"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace talvex::json {

std::string Error::to_string() const {
  if (pos.line == 0) return message;
  return fmt::format("{} at line {} column {}", message, pos.line, pos.column);
}

namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t REPLACEMENT = 0xFFFD;

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence_length(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (s.size() < 2) return 0;
    unsigned char d = b(1);
    if (c == 0xE0 && d < 0xA0) return 0;
    if (c == 0xED && d > 0x9F) return 0;  // surrogates
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (s.size() < 2) return 0;
    unsigned char d = b(1);
    if (c == 0xF0 && d < 0x90) return 0;
    if (c == 0xF4 && d > 0x8F) return 0;
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

class Parser {
 public:
  Parser(std::string_view text, int max_depth) : s_(text), max_depth_(max_depth) {}

  Read<Node> document() {
    skip_white_space();
    Read<Node> root = value(0);
    if (!root) return root;
    skip_white_space();
    if (i_ != s_.size()) return fail(error("trailing characters"));
    return root;
  }

 private:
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

  Read<Node> value(int depth) {
    if (at_end()) return fail(error("EOF while parsing a value"));
    Node node;
    node.pos = here();
    char c = peek();
    switch (c) {
      case '{':
        return object(std::move(node), depth + 1);
      case '[':
        return array(std::move(node), depth + 1);
      case '"': {
        node.kind = Kind::String;
        Read<std::string> text = string();
        if (!text) return fail(std::move(text).error());
        node.text = std::move(text).value();
        return node;
      }
      case 't':
      case 'f':
      case 'n':
        return literal(std::move(node));
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(std::move(node));
        return fail(error("expected value"));
    }
  }

  Read<Node> literal(Node node) {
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
        if (at_end()) return fail(error("EOF while parsing a value"));
        if (peek() != expected) return fail(error("expected ident"));
        ++i_;
      }
      node.kind = w.kind;
      node.boolean = w.value;
      return node;
    }
    return fail(error("expected value"));
  }

  Read<Node> number(Node node) {
    std::size_t start = i_;
    auto digits = [&] {
      std::size_t from = i_;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++i_;
      return i_ - from;
    };
    if (peek() == '-') ++i_;
    if (at_end()) return fail(error("EOF while parsing a value"));
    if (peek() == '0') {
      ++i_;
    } else if (digits() == 0) {
      return fail(error("invalid number"));
    }
    if (!at_end() && peek() == '.') {
      ++i_;
      if (digits() == 0) return fail(error(at_end() ? "EOF while parsing a value" : "invalid number"));
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (digits() == 0) return fail(error(at_end() ? "EOF while parsing a value" : "invalid number"));
    }
    node.kind = Kind::Number;
    node.text = std::string(s_.substr(start, i_ - start));
    return node;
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

  // At the opening quotation mark.
  Read<std::string> string() {
    ++i_;
    std::string out;
    while (true) {
      if (at_end()) return fail(error("EOF while parsing a string"));
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
      if (c == '\\') {
        ++i_;
        if (at_end()) return fail(error("EOF while parsing a string"));
        char e = peek();
        ++i_;
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            Read<unsigned> unit = hex4();
            if (!unit) return fail(std::move(unit).error());
            append_utf8(out, escaped_code_point(*unit));
            break;
          }
          default:
            --i_;
            return fail(error("invalid escape"));
        }
        continue;
      }
      std::size_t n = utf8_sequence_length(s_.substr(i_));
      if (n == 0) return fail(error("invalid unicode code point"));
      out.append(s_.substr(i_, n));
      i_ += n;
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

  Read<Node> array(Node node, int depth) {
    if (depth > max_depth_) return fail(error("recursion limit exceeded"));
    node.kind = Kind::Array;
    ++i_;
    skip_white_space();
    if (!at_end() && peek() == ']') {
      ++i_;
      return node;
    }
    while (true) {
      skip_white_space();
      if (at_end()) return fail(error("EOF while parsing a list"));
      if (peek() == ']') return fail(error("trailing comma"));
      Read<Node> item = value(depth);
      if (!item) return item;
      node.items.push_back(std::move(item).value());
      skip_white_space();
      if (at_end()) return fail(error("EOF while parsing a list"));
      char c = peek();
      ++i_;
      if (c == ']') return node;
      if (c != ',') {
        --i_;
        return fail(error("expected `,` or `]`"));
      }
    }
  }

  Read<Node> object(Node node, int depth) {
    if (depth > max_depth_) return fail(error("recursion limit exceeded"));
    node.kind = Kind::Object;
    ++i_;
    skip_white_space();
    if (!at_end() && peek() == '}') {
      ++i_;
      return node;
    }
    while (true) {
      skip_white_space();
      if (at_end()) return fail(error("EOF while parsing an object"));
      if (peek() == '}') return fail(error("trailing comma"));
      if (peek() != '"') return fail(error("key must be a string"));
      Member member;
      member.pos = here();
      Read<std::string> key = string();
      if (!key) return fail(std::move(key).error());
      member.key = std::move(key).value();
      skip_white_space();
      if (at_end()) return fail(error("EOF while parsing an object"));
      if (peek() != ':') return fail(error("expected `:`"));
      ++i_;
      skip_white_space();
      Read<Node> v = value(depth);
      if (!v) return v;
      member.value = std::move(v).value();
      node.members.push_back(std::move(member));
      skip_white_space();
      if (at_end()) return fail(error("EOF while parsing an object"));
      char c = peek();
      ++i_;
      if (c == '}') return node;
      if (c != ',') {
        --i_;
        return fail(error("expected `,` or `}`"));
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

Read<Node> parse(std::string_view text, int max_depth) { return Parser(text, max_depth).document(); }

Read<Node> from_value(const nlohmann::json& value, int max_depth) {
  return convert(value, 0, max_depth);
}
Read<Node> from_value(const nlohmann::ordered_json& value, int max_depth) {
  return convert(value, 0, max_depth);
}

std::string describe(const Node& node) {
  switch (node.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return fmt::format("boolean `{}`", node.boolean ? "true" : "false");
    case Kind::Number:
      if (is_integer_literal(node.text)) return fmt::format("integer `{}`", node.text);
      return fmt::format("floating point `{}`", node.text);
    case Kind::String: {
      std::string quoted = nlohmann::json(node.text).dump(-1, ' ', false,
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
    return Error{fmt::format("invalid value: integer `{}`, expected {}", node.text, expected), node.pos};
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
    return fail(Error{fmt::format("invalid value: integer `{}`, expected {}", node.text, expected),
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
    return fail(Error{fmt::format("unknown variant `{}`, expected one of {}", name, allowed), pos});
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

Read<RecordReader> RecordReader::open(const Node& node, std::string_view record,
                                      std::span<const std::string_view> fields) {
  RecordReader reader;
  reader.node_ = &node;
  reader.record_ = std::string(record);
  reader.fields_ = fields;
  reader.values_.assign(fields.size(), nullptr);
  if (node.kind == Kind::Object) {
    for (const Member& member : node.members) {
      for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k] != member.key) continue;
        if (reader.values_[k] != nullptr) {
          return fail(Error{fmt::format("duplicate field `{}`", member.key), member.pos});
        }
        reader.values_[k] = &member.value;
      }
    }
    return reader;
  }
  if (node.kind == Kind::Array) {
    if (node.items.size() > fields.size()) {
      return fail(Error{fmt::format("invalid length {}, expected {} with {} elements",
                                    node.items.size(), record, fields.size()),
                        node.pos});
    }
    for (std::size_t k = 0; k < node.items.size(); ++k) reader.values_[k] = &node.items[k];
    return reader;
  }
  return fail(invalid_type(node, record));
}

Read<const Node*> RecordReader::require(std::size_t index) const {
  if (values_[index] != nullptr) return values_[index];
  if (node_->kind == Kind::Object) {
    return fail(Error{fmt::format("missing field `{}`", fields_[index]), node_->pos});
  }
  return fail(Error{fmt::format("invalid length {}, expected {} with {} elements",
                                node_->items.size(), record_, fields_.size()),
                    node_->pos});
}

}  // namespace talvex::json
