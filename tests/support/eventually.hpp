#pragma once
// Waits for `holds`, polling: a guard against a hang, not a measure.

#include <chrono>
#include <functional>
#include <thread>

namespace talvex::testing {

inline bool eventually(const std::function<bool()>& holds,
                       std::chrono::milliseconds patience = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < end) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return holds();
}

}  // namespace talvex::testing
