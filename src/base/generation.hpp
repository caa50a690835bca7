#pragma once
// The shared generation counter: the popup's long operations carry the
// generation they were started with and stop as soon as it is stale. Work
// that sleeps on something other than the counter (an HTTP exchange waiting
// on its socket) watches it: every move of the counter wakes it at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

namespace talvex {

class GenerationCounter {
 public:
  // Calls `wake` after every move of the counter while it lives; once its
  // destructor has returned, `wake` is never called again. `wake` runs on
  // the thread that moves the counter, under the counter's lock: it must
  // only signal (no blocking, no calls back into the counter).
  class Watch {
   public:
    Watch(const GenerationCounter& counter, std::function<void()> wake) : counter_(counter) {
      std::lock_guard lock(counter_.watch_mutex_);
      at_ = counter_.watchers_.insert(counter_.watchers_.end(), std::move(wake));
    }
    ~Watch() {
      std::lock_guard lock(counter_.watch_mutex_);
      counter_.watchers_.erase(at_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    const GenerationCounter& counter_;
    std::list<std::function<void()>>::iterator at_;
  };

  // `begin_generation`: the new value, which the caller's work carries.
  std::uint64_t begin() {
    const std::uint64_t value = value_.fetch_add(1) + 1;
    wake_watchers();
    return value;
  }
  // `cancel_generation`: makes every running generation stale.
  void cancel() {
    value_.fetch_add(1);
    wake_watchers();
  }
  std::uint64_t current() const { return value_.load(); }
  bool is_stale(std::uint64_t generation) const { return current() != generation; }

 private:
  // After the move, so that a woken watcher reads the new value.
  void wake_watchers() {
    std::lock_guard lock(watch_mutex_);
    for (const std::function<void()>& wake : watchers_) wake();
  }

  std::atomic<std::uint64_t> value_{0};
  // Readers hold the counter as const; watching does not change its value.
  mutable std::mutex watch_mutex_;
  mutable std::list<std::function<void()>> watchers_;
};

}  // namespace talvex
