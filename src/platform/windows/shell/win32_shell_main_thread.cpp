// Work posted to the Win32 shell's UI thread: a message to the hidden
// message-only window runs what is queued, outside the lock; the waits for
// it; the end of the loop. The same window takes the hotkeys' messages.
#include "platform/windows/shell/win32_shell_impl.hpp"

#include <utility>

#include "platform/main_thread_wait.hpp"

namespace talvex::platform::windows {
namespace {

constexpr UINT WM_TALVEX_WORK = WM_APP + 1;

}  // namespace

void Win32Shell::Impl::post(std::function<void()> job) { (void)self->post_to_main(std::move(job)); }

void Win32Shell::Impl::run_posted_work() {
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(mu);
    jobs.swap(work);
  }
  // Each job goes once it has run, so its waiter is released at once.
  while (!jobs.empty()) {
    std::function<void()> job = std::move(jobs.front());
    jobs.pop_front();
    job();
  }
}

LRESULT CALLBACK Win32Shell::Impl::work_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* impl = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (impl == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  if (msg == WM_TALVEX_WORK) {
    impl->run_posted_work();
    return 0;
  }
  if (msg == WM_HOTKEY) {
    impl->on_hotkey(int(wparam));
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

Status Win32Shell::post_to_main(std::function<void()> work) {
  // Work that is refused goes only after the lock is released: what it
  // holds may post in turn when it goes.
  std::function<void()> refused;
  std::lock_guard lock(impl_->mu);
  if (!impl_->accepting || impl_->work_window == nullptr) return fail("the event loop is not running");
  const bool wake = impl_->work.empty();
  impl_->work.push_back(std::move(work));
  // One wake-up runs everything queued by then; it is always queued, also
  // from the main thread, so posted work never runs inside its caller.
  if (wake && !::PostMessageW(impl_->work_window, WM_TALVEX_WORK, 0, 0)) {
    refused = std::move(impl_->work.back());
    impl_->work.pop_back();
    return fail(os::windows_sys::last_error_reason());
  }
  return {};
}

Status Win32Shell::run_on_main_and_wait(std::function<void()> work) {
  if (impl_->on_main()) {
    work();
    return {};
  }
  return post_and_wait(*this, std::move(work));
}

void Win32Shell::exit(int status) {
  impl_->exit_status = status;
  if (impl_->on_main()) ::PostQuitMessage(status);
  else (void)post_to_main([status] { ::PostQuitMessage(status); });
}

}  // namespace talvex::platform::windows
