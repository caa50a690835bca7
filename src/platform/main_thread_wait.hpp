#pragma once
// Work handed to a desktop shell's main thread from another thread, and the
// wait for it: what both desktop shells' `run_on_main_and_wait` do once
// they know the caller is not on the main thread.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "os/result.hpp"
#include "platform/shell.hpp"

namespace talvex::platform {

namespace main_thread_wait_detail {

// Waits for work handed to the main thread; released also when the work is
// dropped unrun (the loop ended first).
struct Wait {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool ran = false;
};
struct WaitRelease {
  explicit WaitRelease(std::shared_ptr<Wait> w) : wait(std::move(w)) {}
  WaitRelease(const WaitRelease&) = delete;
  WaitRelease& operator=(const WaitRelease&) = delete;
  std::shared_ptr<Wait> wait;
  bool ran = false;
  ~WaitRelease() {
    std::lock_guard lock(wait->mu);
    wait->done = true;
    wait->ran = ran;
    wait->cv.notify_all();
  }
};

}  // namespace main_thread_wait_detail

// Posts `work` through the shell's `post_to_main` and waits until it has
// run, or has been dropped unrun. Never from the main thread itself: the
// work would wait behind its caller.
inline Status post_and_wait(Shell& shell, std::function<void()> work) {
  using main_thread_wait_detail::Wait;
  using main_thread_wait_detail::WaitRelease;
  auto wait = std::make_shared<Wait>();
  auto release = std::make_shared<WaitRelease>(wait);
  Status posted = shell.post_to_main([release, work = std::move(work)] {
    work();
    release->ran = true;
  });
  release.reset();
  if (!posted) return posted;
  std::unique_lock lock(wait->mu);
  wait->cv.wait(lock, [&] { return wait->done; });
  if (!wait->ran) return fail("the event loop ended before the work ran");
  return {};
}

}  // namespace talvex::platform
