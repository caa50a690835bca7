// The GTK shell's global hotkeys: XGrabKey on the X root window, with Caps
// Lock and Num Lock either way, one press and one release per hold.
#include "platform/linux/gtk/gtk_shell_impl.hpp"

#include <optional>

#include "platform/linux/gtk/desktop_rules.hpp"

namespace talvex::platform::gtk {
namespace {

// A grab holds with Caps Lock and Num Lock on or off.
constexpr unsigned LOCK_VARIANTS[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

GdkFilterReturn GtkShell::Impl::key_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const unsigned state = ev->xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
  const bool press = ev->type == KeyPress;
  for (Grab& grab : impl->grabs) {
    if (grab.keycode != ev->xkey.keycode) continue;
    // The key often comes up after its modifiers: a release ends the
    // held combination whatever modifiers are still down.
    if (press ? grab.mask != state : !grab.held) continue;
    // Held keys repeat their presses: one press until the release.
    if (press && grab.held) return GDK_FILTER_REMOVE;
    grab.held = press;
    if (impl->shortcut_handler) {
      const Shortcut shortcut = grab.shortcut;
      if (press) impl->press_at = std::uint32_t(ev->xkey.time);
      impl->shortcut_handler(shortcut, press ? ShortcutState::pressed : ShortcutState::released);
      impl->press_at.reset();
      // A hide is one press's at most.
      if (press) {
        for (auto& [label, page] : impl->pages) page.last_hide.reset();
      }
    }
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

void GtkShell::Impl::ungrab_all() {
  Display* dpy = xdisplay();
  if (dpy == nullptr) return;
  for (const Grab& grab : grabs) {
    for (unsigned variant : LOCK_VARIANTS) {
      XUngrabKey(dpy, int(grab.keycode), grab.mask | variant, DefaultRootWindow(dpy));
    }
  }
  grabs.clear();
  XSync(dpy, False);
}

void GtkShell::set_shortcut_handler(std::function<void(const Shortcut&, ShortcutState)> handler) {
  impl_->shortcut_handler = std::move(handler);
}

Status GtkShell::register_shortcut(const Shortcut& shortcut) {
  Display* dpy = impl_->xdisplay();
  if (dpy == nullptr) return fail("global shortcuts need an X display");
  for (const Grab& grab : impl_->grabs) {
    if (grab.shortcut == shortcut) return fail(std::string(SHORTCUT_IN_USE));
  }
  std::optional<unsigned> keysym = keysym_for_code(shortcut.key);
  if (!keysym) return fail(fmt::format("unknown key: {}", shortcut.key));
  const unsigned keycode = XKeysymToKeycode(dpy, *keysym);
  if (keycode == 0) return fail(fmt::format("no key for {} on this keyboard", shortcut.key));
  const unsigned mask = x_mask(shortcut.modifiers);
  GdkDisplay* display = gdk_display_get_default();
  const Window root = DefaultRootWindow(dpy);
  // A combination another client holds fails with BadAccess, reported
  // only once the server has answered.
  gdk_x11_display_error_trap_push(display);
  for (unsigned variant : LOCK_VARIANTS) XGrabKey(dpy, int(keycode), mask | variant, root, False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  const int error = gdk_x11_display_error_trap_pop(display);
  if (error != 0) {
    gdk_x11_display_error_trap_push(display);
    for (unsigned variant : LOCK_VARIANTS) XUngrabKey(dpy, int(keycode), mask | variant, root);
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (error == BadAccess) return fail(std::string(SHORTCUT_IN_USE));
    char text[256] = {};
    XGetErrorText(dpy, error, text, sizeof text);
    return fail(std::string(text));
  }
  if (!impl_->filter_installed) {
    gdk_window_add_filter(gdk_get_default_root_window(), Impl::key_filter, impl_.get());
    impl_->filter_installed = true;
  }
  impl_->grabs.push_back(Grab{shortcut, keycode, mask, false});
  return {};
}

Status GtkShell::unregister_shortcut(const Shortcut& shortcut) {
  Display* dpy = impl_->xdisplay();
  for (auto it = impl_->grabs.begin(); it != impl_->grabs.end(); ++it) {
    if (!(it->shortcut == shortcut)) continue;
    if (dpy != nullptr) {
      for (unsigned variant : LOCK_VARIANTS) XUngrabKey(dpy, int(it->keycode), it->mask | variant, DefaultRootWindow(dpy));
      XSync(dpy, False);
    }
    impl_->grabs.erase(it);
    return {};
  }
  return fail("shortcut not registered");
}

}  // namespace talvex::platform::gtk
