#include "base/echo.hpp"

#include "base/unicode.hpp"

namespace talvex {

std::string cut_text(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < limit; ++count) {
    unicode::next_code_point(text, at);
  }
  if (at >= text.size()) return std::string(text);
  std::string out(text.substr(0, at));
  out += "…";
  return out;
}

std::string echo(std::string_view value) { return cut_text(value, ECHO_LIMIT); }

}  // namespace talvex
