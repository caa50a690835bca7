#pragma once
// The application handle for channel code that is handed none (the
// `Channel` operations take no arguments): the shell stores it once at
// start-up; until then it is absent. Readers take it from any thread without
// a lock. Code that can be handed a cell takes one, so tests bring their own.

#include <atomic>

#include "platform/shell.hpp"

namespace talvex {

class AppHandleCell {
 public:
  AppHandleCell() = default;
  AppHandleCell(const AppHandleCell&) = delete;
  AppHandleCell& operator=(const AppHandleCell&) = delete;
  ~AppHandleCell();

  // The first handle stays; false when one was stored already.
  bool set(platform::AppHandle handle);
  // Null until a handle is stored.
  const platform::AppHandle* get() const { return handle_.load(std::memory_order_acquire); }

 private:
  std::atomic<const platform::AppHandle*> handle_{nullptr};
};

// The process's cell, which the shell's setup fills.
extern AppHandleCell CHANNEL_APP_HANDLE;

}  // namespace talvex
