#pragma once
// The two written JSON forms. File form: two-space indent, one member or
// element per line, no line break after the last brace. Compact form: no
// white space at all. Both escape only the quotation mark, the reverse
// solidus and U+0000..U+001F (short escapes where JSON has one, else \u00xx
// in lower case) and never fail on text that is not valid UTF-8: bad
// sequences are written as U+FFFD.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace talvex::json {

using Ordered = nlohmann::ordered_json;

std::string to_file_form(const Ordered& value);
std::string to_compact(const Ordered& value);
// Sorted-key values (nlohmann::json) in the compact form.
std::string to_compact(const nlohmann::json& value);
// One text as a JSON string, escaped as above: what to_compact writes for
// it, in one allocation.
std::string string_literal(std::string_view text);

// An absent optional is written as null, never left out; a present one as
// its value, or as what `write` makes of it.
template <class T>
Ordered nullable(const std::optional<T>& value) {
  if (!value) return nullptr;
  return Ordered(*value);
}

template <class T, class F>
Ordered nullable(const std::optional<T>& value, F&& write) {
  if (!value) return nullptr;
  return write(*value);
}

}  // namespace talvex::json
