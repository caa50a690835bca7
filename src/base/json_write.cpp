#include "base/json_write.hpp"

#include "base/unicode.hpp"

namespace talvex::json {

namespace {

template <class J>
std::string dump(const J& value, int indent) {
  return value.dump(indent, ' ', false, J::error_handler_t::replace);
}

}  // namespace

std::string to_file_form(const Ordered& value) { return dump(value, 2); }
std::string to_compact(const Ordered& value) { return dump(value, -1); }
std::string to_compact(const nlohmann::json& value) { return dump(value, -1); }

std::string string_literal(std::string_view text) {
  // Text that is not valid UTF-8 takes the library's road, which writes
  // U+FFFD for the bad sequences.
  if (!unicode::is_valid_utf8(text)) return to_compact(Ordered(std::string(text)));
  static constexpr char HEX[] = "0123456789abcdef";
  std::size_t size = 2;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '"' || u == '\\') {
      size += 2;
    } else if (u < 0x20) {
      size += (u == '\b' || u == '\f' || u == '\n' || u == '\r' || u == '\t') ? 2 : 6;
    } else {
      size += 1;
    }
  }
  std::string out;
  out.reserve(size);
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (u) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += HEX[u >> 4];
          out += HEX[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace talvex::json
