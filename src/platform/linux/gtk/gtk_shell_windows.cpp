// The GTK shell's windows by label: made from their definitions, shown,
// hidden, focused and placed in physical pixels; a close only hides; the
// cursor and the monitors.
#include "platform/linux/gtk/gtk_shell_impl.hpp"

#include <algorithm>
#include <optional>

namespace talvex::platform::gtk {

GtkWidget* GtkShell::Impl::create_window(const WindowDefinition& def) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), def.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), gint(def.width), gint(def.height));
  gtk_window_set_decorated(GTK_WINDOW(window), def.decorations);
  gtk_window_set_resizable(GTK_WINDOW(window), def.resizable);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), def.skip_taskbar);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_role(GTK_WINDOW(window), def.label.c_str());
  if (!def.resizable) gtk_widget_set_size_request(window, gint(def.width), gint(def.height));
  if (def.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  const Image& icon = context.default_window_icon;
  if (!icon.rgba.empty()) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, gint(icon.width),
                                                 gint(icon.height), gint(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    g_object_unref(pixbuf);
  }
  return window;
}

gboolean GtkShell::Impl::on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* p = static_cast<Page*>(data);
  gtk_widget_hide(window);
  GtkShell* shell = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(p->view), "talvex-shell"));
  if (shell->impl_->close_handler) shell->impl_->close_handler(p->label);
  return TRUE;  // a close only hides
}

bool GtkShell::has_window(std::string_view label) { return impl_->page(label) != nullptr; }

Result<bool> GtkShell::is_visible(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return fail(no_window(label).error());
  return bool(gtk_widget_get_visible(p->window));
}

Result<bool> GtkShell::is_focused(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return fail(no_window(label).error());
  if (!gtk_widget_get_visible(p->window)) return false;
  // Asked of the X server: while a hotkey's grab is active GTK counts the
  // window as inactive, yet the focus has not moved.
  GdkWindow* gdk = gtk_widget_get_window(p->window);
  Display* dpy = impl_->xdisplay();
  if (gdk == nullptr || dpy == nullptr || !GDK_IS_X11_WINDOW(gdk)) return bool(gtk_window_is_active(GTK_WINDOW(p->window)));
  const Window ours = GDK_WINDOW_XID(gdk);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  // The focus may sit on a child of ours (a focus proxy).
  for (Window w = focus; w != 0 && w != PointerRoot && w != 1 /* PointerRoot */;) {
    if (w == ours) return true;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) break;
    if (children != nullptr) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  return false;
}

Status GtkShell::show(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  if (!gtk_widget_get_visible(p->window)) page_shown(*p, impl_->runner(*p));
  gtk_widget_show(p->window);
  return {};
}

Status GtkShell::hide(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  // Stamped on the clock of the hotkeys' presses, for a press handled after
  // its page's hide (hidden_during_press).
  GdkWindow* gdk = gtk_widget_get_window(p->window);
  if (gtk_widget_get_visible(p->window) && gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) {
    Result<bool> focused = is_focused(label);
    p->last_hide = WindowHide{std::uint32_t(gdk_x11_get_server_time(gdk)), focused && *focused};
  }
  gtk_widget_hide(p->window);
  return {};
}

bool GtkShell::hidden_during_press(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr || !impl_->press_at || !p->last_hide) return false;
  GdkWindow* gdk = gtk_widget_get_window(p->window);
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return false;
  return platform::hidden_during_press(p->last_hide, *impl_->press_at, std::uint32_t(gdk_x11_get_server_time(gdk)));
}

Status GtkShell::focus(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  GdkWindow* gdk = gtk_widget_get_window(p->window);
  const guint32 now = gdk != nullptr && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(GTK_WINDOW(p->window), now);
  return {};
}

Status GtkShell::set_position(std::string_view label, PhysicalPosition position) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  const int scale = std::max(1, gtk_widget_get_scale_factor(p->window));
  gtk_window_move(GTK_WINDOW(p->window), position.x / scale, position.y / scale);
  return {};
}

Status GtkShell::start_dragging(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(p->window), 1, x, y, gtk_get_current_event_time());
  return {};
}

Result<CursorPosition> GtkShell::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail("no display");
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return CursorPosition{double(x) * scale, double(y) * scale};
}

Result<std::vector<Monitor>> GtkShell::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail("no display");
  std::vector<Monitor> out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    out.push_back(Monitor{r.x * scale, r.y * scale, std::uint32_t(r.width * scale), std::uint32_t(r.height * scale),
                          double(scale)});
  }
  return out;
}

Result<PhysicalPosition> GtkShell::window_position(std::string_view label) {
  std::optional<PhysicalPosition> position;
  (void)run_on_main_and_wait([&] {
    Page* p = impl_->page(label);
    if (p == nullptr) return;
    GdkWindow* gdk = gtk_widget_get_window(p->window);
    if (gdk == nullptr) return;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    const int scale = std::max(1, gdk_window_get_scale_factor(gdk));
    position = PhysicalPosition{frame.x * scale, frame.y * scale};
  });
  if (!position) return fail(no_window(label).error());
  return *position;
}

unsigned long GtkShell::x_window(std::string_view label) {
  unsigned long id = 0;
  (void)run_on_main_and_wait([&] {
    Page* p = impl_->page(label);
    if (p == nullptr) return;
    GdkWindow* gdk = gtk_widget_get_window(p->window);
    if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) id = GDK_WINDOW_XID(gdk);
  });
  return id;
}

}  // namespace talvex::platform::gtk
