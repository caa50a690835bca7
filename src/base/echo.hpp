#pragma once
// What an error text quotes of a value it was handed: a short prefix, so
// that a bad value of megabytes gives an error of a line.

#include <cstddef>
#include <string>
#include <string_view>

namespace talvex {

// The characters of a bad value that an error text quotes.
inline constexpr std::size_t ECHO_LIMIT = 200;

// The text cut after `limit` characters (never inside one; an ill-formed
// sequence counts as one), with "…" in place of the rest.
std::string cut_text(std::string_view text, std::size_t limit);

// The value as error texts quote it: cut_text at ECHO_LIMIT.
std::string echo(std::string_view value);

}  // namespace talvex
