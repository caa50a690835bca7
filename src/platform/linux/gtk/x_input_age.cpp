// Compiled on its own (ALONE in src/CMakeLists.txt): the X
// headers need Xlib's `Status` macro, which the shell's files take away
// (gtk_shell_impl.hpp) once Xlib is in.
#include "platform/linux/gtk/x_input_age.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace talvex::platform::gtk {

struct XInputAge::Impl {
  Display* display = nullptr;
  XScreenSaverInfo* info = nullptr;

  ~Impl() {
    if (info != nullptr) XFree(info);
    if (display != nullptr) XCloseDisplay(display);
  }
};

XInputAge::XInputAge(const char* display_name) {
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(display_name);
  if (impl->display == nullptr) return;
  int event_base = 0;
  int error_base = 0;
  if (!XScreenSaverQueryExtension(impl->display, &event_base, &error_base)) return;
  impl->info = XScreenSaverAllocInfo();
  if (impl->info == nullptr) return;
  impl_ = std::move(impl);
}

XInputAge::~XInputAge() = default;

std::optional<std::uint32_t> XInputAge::since_last_input_ms() {
  std::lock_guard lock(mutex_);
  if (!impl_) return std::nullopt;
  if (XScreenSaverQueryInfo(impl_->display, DefaultRootWindow(impl_->display), impl_->info) == 0) {
    return std::nullopt;
  }
  // Milliseconds; kept modulo 2^32 as the clock answers.
  return static_cast<std::uint32_t>(impl_->info->idle);
}

}  // namespace talvex::platform::gtk
