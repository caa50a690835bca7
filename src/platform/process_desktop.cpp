// The process's desktop slot. Built into each platform's target, beside that
// platform's `default_desktop()`, so the shared seam never reaches a
// platform through a link-time function of its own.
#include <atomic>

#include "platform/desktop.hpp"

namespace talvex::platform {

namespace {

// nullptr means the default desktop.
std::atomic<Desktop*> installed_desktop{nullptr};

}  // namespace

Desktop& process_desktop() {
  Desktop* installed = installed_desktop.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : default_desktop();
}

ScopedProcessDesktop::ScopedProcessDesktop(Desktop& desktop)
    : previous_(installed_desktop.exchange(&desktop, std::memory_order_acq_rel)) {}

ScopedProcessDesktop::~ScopedProcessDesktop() {
  installed_desktop.store(previous_, std::memory_order_release);
}

}  // namespace talvex::platform
