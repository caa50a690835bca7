#pragma once
// The shared generation counter: the popup's long operations carry the
// generation they were started with and stop as soon as it is stale.

#include <atomic>
#include <cstdint>

namespace talvex {

class GenerationCounter {
 public:
  // `begin_generation`: the new value, which the caller's work carries.
  std::uint64_t begin() { return value_.fetch_add(1) + 1; }
  // `cancel_generation`: makes every running generation stale.
  void cancel() { value_.fetch_add(1); }
  std::uint64_t current() const { return value_.load(); }
  bool is_stale(std::uint64_t generation) const { return current() != generation; }

 private:
  std::atomic<std::uint64_t> value_{0};
};

}  // namespace talvex
