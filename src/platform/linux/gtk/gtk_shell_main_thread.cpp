// Work posted to the GTK shell's main thread: one idle source runs what is
// queued, outside the lock; the waits for it; the end of the loop.
#include "platform/linux/gtk/gtk_shell_impl.hpp"

#include <utility>

#include "platform/main_thread_wait.hpp"

namespace talvex::platform::gtk {

void GtkShell::Impl::post(std::function<void()> work) { (void)self->post_to_main(std::move(work)); }

gboolean GtkShell::Impl::run_posted_work(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(impl->mu);
    jobs.swap(impl->work);
    impl->work_source = 0;
  }
  // Each job goes once it has run, so its waiter is released at once.
  while (!jobs.empty()) {
    std::function<void()> job = std::move(jobs.front());
    jobs.pop_front();
    job();
  }
  return G_SOURCE_REMOVE;
}

// Once the loop has ended nothing runs what is still queued: it is
// dropped outside the lock, which also releases its waiters.
void GtkShell::Impl::stop_accepting() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mu);
  accepting = false;
  dropped.swap(work);
  if (work_source != 0) g_source_remove(work_source);
  work_source = 0;
}

Status GtkShell::post_to_main(std::function<void()> work) {
  // Always queued, also from the main thread: the work runs later, from the
  // loop, never inside the caller (whose locks may be held).
  std::lock_guard lock(impl_->mu);
  if (!impl_->accepting) return fail("the event loop is not running");
  impl_->work.push_back(std::move(work));
  // One wake-up runs everything queued by then, in order.
  if (impl_->work_source == 0) {
    impl_->work_source = g_idle_add_full(G_PRIORITY_DEFAULT, Impl::run_posted_work, impl_.get(), nullptr);
  }
  return {};
}

Status GtkShell::run_on_main_and_wait(std::function<void()> work) {
  // On the main thread the work runs inline, with no lock of ours held.
  if (impl_->on_main()) {
    work();
    return {};
  }
  return post_and_wait(*this, std::move(work));
}

void GtkShell::exit(int status) {
  impl_->exit_status = status;
  if (impl_->on_main()) gtk_main_quit();
  else (void)post_to_main([] { gtk_main_quit(); });
}

}  // namespace talvex::platform::gtk
