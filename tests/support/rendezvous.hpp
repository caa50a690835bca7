#pragma once
// A reusable meeting point for a fixed number of threads, on a mutex and a
// condition variable. std::barrier is built on atomic waits, which GCC 12
// for Windows implements with a lost wake-up; this one has none.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace talvex::testing {

class Rendezvous {
 public:
  explicit Rendezvous(std::size_t parties) : parties_(parties) {}

  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    const std::size_t round = round_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++round_;
      changed_.notify_all();
      return;
    }
    changed_.wait(lock, [&] { return round_ != round; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t parties_;
  std::size_t arrived_ = 0;
  std::size_t round_ = 0;
};

}  // namespace talvex::testing
