#pragma once
// Texts built from a few pieces in every order, for rules that must hold on
// every text: the empty text, then each piece, then each pair, and so on.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace talvex::testing {

// Every text made of up to `count` of the pieces, each passed to `check`.
inline void for_each_joined(const std::vector<std::string>& pieces, std::size_t count,
                            const std::function<void(const std::string&)>& check) {
  std::function<void(std::string, std::size_t)> extend = [&](std::string text, std::size_t left) {
    check(text);
    if (left == 0) return;
    for (const std::string& piece : pieces) extend(text + piece, left - 1);
  };
  extend("", count);
}

}  // namespace talvex::testing
