// The GTK shell's tray: an AppIndicator created by icon name from a folder
// of its own, with our own stand-in icon for a system tray of the older
// (XEmbed) kind; its menu with the items' accelerators, the About dialog,
// and the user told when no tray host has taken the icon after a few
// seconds.
#include "platform/linux/gtk/gtk_shell_impl.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <variant>

#include "platform/linux/gtk/desktop_rules.hpp"

namespace talvex::platform::gtk {
namespace {

// The modifiers as GTK's accelerators name them: the Windows key is Super
// there (X calls it Mod4), as a status-notifier host reads it too.
GdkModifierType accel_mask(unsigned modifiers) {
  unsigned mask = x_mask(modifiers) & ~unsigned(Mod4Mask);
  if (modifiers & static_cast<unsigned>(Modifier::super)) mask |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mask);
}

// The modifiers of a key event that an accelerator names; Caps Lock and
// Num Lock either way.
constexpr unsigned ACCEL_STATE = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// The tray icon's name, found in the icon folder through the icon theme.
constexpr const char* TRAY_ICON_NAME = "talvex-tray";
// How long a tray host has to take the icon before the user is told that
// there is none.
constexpr guint TRAY_HOST_WAIT_SECONDS = 5;

// The About dialog's logo, in pixels (GTK's own size for it).
constexpr unsigned ABOUT_LOGO_SIZE = 64;

}  // namespace

void GtkShell::Impl::on_menu_activate(GtkMenuItem* item, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "talvex-id"));
  if (id != nullptr && impl->on_menu_item) impl->on_menu_item(id);
}

// While our menu is open it has the keyboard: a press of an item's
// accelerator chooses that item as a click would, the menu closing first.
// (Bound in no window, the accelerators act nowhere else.)
gboolean GtkShell::Impl::on_menu_key_press(GtkWidget* menu, GdkEventKey* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const unsigned state = event->state & ACCEL_STATE;
  const unsigned keysym = gdk_keyval_to_lower(event->keyval);
  for (const MenuKey& key : impl->menu_keys) {
    if (key.mask != state) continue;
    // By the key's symbol, or by the key itself where Shift or the layout
    // made another symbol of it.
    if (key.keysym != keysym && (key.keycode == 0 || key.keycode != event->hardware_keycode)) continue;
    if (!gtk_widget_is_sensitive(key.item)) return FALSE;
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), key.item, TRUE);
    return TRUE;
  }
  return FALSE;
}

void GtkShell::Impl::on_about(GtkMenuItem*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const PackageInfo& package = impl->context.package;
  const char* authors[] = {package.authors.c_str(), nullptr};
  // The program's icon as the logo: without one the dialog shows a broken
  // image. Scaled up whole pixels, so that the small icon stays crisp.
  GdkPixbuf* logo = nullptr;
  const Image& icon = impl->context.default_window_icon;
  if (!icon.rgba.empty() && icon.width > 0 && icon.rgba.size() == std::size_t(icon.width) * icon.height * 4) {
    GdkPixbuf* small = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, gint(icon.width),
                                                gint(icon.height), gint(icon.width * 4), nullptr, nullptr);
    const int factor = std::max(1, int(ABOUT_LOGO_SIZE / icon.width));
    logo = gdk_pixbuf_scale_simple(small, gint(icon.width) * factor, gint(icon.height) * factor, GDK_INTERP_NEAREST);
    g_object_unref(small);
  }
  gtk_show_about_dialog(nullptr, "program-name", package.name.c_str(), "version", package.version.c_str(),
                        "comments", package.description.c_str(), "authors", authors, "logo", logo, nullptr);
  if (logo != nullptr) g_object_unref(logo);
}

std::string GtkShell::Impl::tray_icon_file() const { return (icon_dir / (std::string(TRAY_ICON_NAME) + ".png")).string(); }

void GtkShell::Impl::popup_tray_menu() {
  if (menu != nullptr) gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

void GtkShell::Impl::on_status_icon_activate(GtkStatusIcon*, gpointer data) { static_cast<Impl*>(data)->popup_tray_menu(); }

void GtkShell::Impl::on_status_icon_popup(GtkStatusIcon*, guint, guint, gpointer data) {
  static_cast<Impl*>(data)->popup_tray_menu();
}

// Where no status-notifier host answers, the indicator stands in with an
// icon on a system tray of the older kind. Its own stand-in names that
// icon once it exists, which makes GTK realize the icon's window anew
// while its first frame is pending (GDK answers with a critical warning
// at every start), and walks the icon theme's search path past its end;
// ours leaves the name alone and shows the icon from its file.
GtkStatusIcon* GtkShell::Impl::tray_fallback(AppIndicator* indicator) {
  auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(indicator), "talvex-impl"));
  if (impl == nullptr) return nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* icon = gtk_status_icon_new();
  gtk_status_icon_set_title(icon, impl->context.product_name.c_str());
  gtk_status_icon_set_tooltip_text(icon, impl->tooltip.c_str());
  gtk_status_icon_set_from_file(icon, impl->tray_icon_file().c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(icon, "activate", G_CALLBACK(on_status_icon_activate), impl);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_status_icon_popup), impl);
  impl->status_icon = icon;
  return icon;
}

// A status-notifier host came after all: the stand-in goes.
void GtkShell::Impl::tray_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(indicator), "talvex-impl"));
  g_signal_handlers_disconnect_matched(icon, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, impl);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(icon, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (impl != nullptr && impl->status_icon == icon) impl->status_icon = nullptr;
  g_object_unref(icon);
}

// The indicator with our stand-in.
GType GtkShell::Impl::indicator_type() {
  static const GType type = [] {
    GTypeQuery query;
    g_type_query(APP_INDICATOR_TYPE, &query);
    return g_type_register_static_simple(
        APP_INDICATOR_TYPE, "TalvexIndicator", query.class_size,
        [](gpointer klass, gpointer) {
          auto* indicator_class = static_cast<AppIndicatorClass*>(klass);
          indicator_class->fallback = tray_fallback;
          indicator_class->unfallback = tray_unfallback;
        },
        query.instance_size, nullptr, GTypeFlags(0));
  }();
  return type;
}

namespace {

// The indicator's context run from the main loop: whenever something of it
// is ready (its wakeup descriptor tells of work queued from another thread
// too), all of it runs. It holds answers from the bus only, none that waits
// for a time (the library's timers are the main loop's own).
struct NestedContextSource {
  GSource source;
  GMainContext* inner;
  GPollFD wakeup;
};

GMainContext* inner_of(GSource* source) { return reinterpret_cast<NestedContextSource*>(source)->inner; }

GSourceFuncs NESTED_CONTEXT_FUNCS = {
    [](GSource* source, gint* timeout) -> gboolean {
      *timeout = -1;
      return g_main_context_pending(inner_of(source));
    },
    [](GSource* source) -> gboolean { return g_main_context_pending(inner_of(source)); },
    [](GSource* source, GSourceFunc, gpointer) -> gboolean {
      while (g_main_context_iteration(inner_of(source), FALSE)) {
      }
      return G_SOURCE_CONTINUE;
    },
    nullptr, nullptr, nullptr};

void run_from_main_loop(GMainContext* inner) {
  GSource* source = g_source_new(&NESTED_CONTEXT_FUNCS, sizeof(NestedContextSource));
  auto* nested = reinterpret_cast<NestedContextSource*>(source);
  nested->inner = inner;
  // A new context polls its wakeup descriptor alone.
  g_main_context_acquire(inner);
  gint priority = 0;
  gint timeout = 0;
  g_main_context_prepare(inner, &priority);
  if (g_main_context_query(inner, G_MAXINT, &timeout, &nested->wakeup, 1) == 1) {
    nested->wakeup.revents = 0;
    g_source_add_poll(&nested->source, &nested->wakeup);
  }
  g_main_context_check(inner, G_MAXINT, &nested->wakeup, 0);
  g_main_context_release(inner);
  g_source_set_static_name(&nested->source, "talvex indicator context");
  g_source_attach(&nested->source, nullptr);
  g_source_unref(&nested->source);
}

}  // namespace

// The indicator asks for the session bus and watches the tray host's name
// when it is made; when the name appears it makes its proxy of the host
// with the connection its own request brought. Both requests are answered
// through GLib's worker threads, and on a busy machine the watch's answer
// and the host's name can come first: the proxy is made with no connection
// and the icon never registers. So the indicator is made on a context of
// its own, whose first two sources are those two answers: once both are
// there, one pass runs both, and the name (one more round trip to the bus)
// can only come after the connection. From then on the main loop runs that
// context. A bus that answers neither within its own call limit (25 s) is
// left to the main loop, so that start-up goes on without a tray rather
// than wait for it.
void GtkShell::Impl::make_indicator() {
  const gint64 give_up = g_get_monotonic_time() + 25 * G_USEC_PER_SEC;
  indicator_context = g_main_context_new_with_flags(G_MAIN_CONTEXT_FLAGS_OWNERLESS_POLLING);
  g_main_context_push_thread_default(indicator_context);
  indicator = APP_INDICATOR(g_object_new(indicator_type(), "id", context.identifier.c_str(), "category",
                                         "ApplicationStatus", "icon-name", TRAY_ICON_NAME, nullptr));
  g_main_context_pop_thread_default(indicator_context);
  g_main_context_acquire(indicator_context);
  for (;;) {
    const bool both = g_main_context_find_source_by_id(indicator_context, 1) != nullptr &&
                      g_main_context_find_source_by_id(indicator_context, 2) != nullptr;
    gint priority = G_MAXINT;
    g_main_context_prepare(indicator_context, &priority);
    std::array<GPollFD, 4> fds{};
    gint timeout = 0;
    const gint n = std::min<gint>(
        g_main_context_query(indicator_context, G_MAXINT, &timeout, fds.data(), gint(fds.size())), gint(fds.size()));
    // Every source attached wakes the context: its descriptor tells of the
    // next answer.
    const gint64 left_ms = (give_up - g_get_monotonic_time()) / 1000;
    if (!both && left_ms > 0) g_poll(fds.data(), guint(n), gint(std::min<gint64>(left_ms, G_MAXINT)));
    const bool ready = g_main_context_check(indicator_context, priority, fds.data(), n);
    if (both || left_ms <= 0) {
      if (ready) g_main_context_dispatch(indicator_context);
      break;
    }
  }
  g_main_context_release(indicator_context);
  run_from_main_loop(indicator_context);
}

// Whether a tray host shows the icon: a status-notifier host took it, or
// a system tray of the older kind embedded the stand-in.
bool GtkShell::Impl::tray_shown() {
  gboolean connected = FALSE;
  g_object_get(indicator, "connected", &connected, nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const bool embedded = status_icon != nullptr && gtk_status_icon_is_embedded(status_icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return connected || embedded;
}

gboolean GtkShell::Impl::check_tray_host(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->tray_check_source = 0;
  if (!impl->tray_shown() && impl->on_tray_unavailable) impl->on_tray_unavailable();
  return G_SOURCE_REMOVE;
}

Status GtkShell::create_tray(TrayDefinition definition) {
  if (impl_->indicator != nullptr) return fail("the tray exists already");
  // The indicator takes its icon by name from a folder.
  char pattern[] = "/tmp/talvex-tray-XXXXXX";
  const char* base = g_get_user_runtime_dir();
  std::string dir_template = std::string(base != nullptr ? base : "/tmp") + "/talvex-tray-XXXXXX";
  char* dir = g_mkdtemp(dir_template.data());
  if (dir == nullptr) dir = g_mkdtemp(pattern);
  if (dir == nullptr) return fail(fmt::format("tray icon folder: {}", g_strerror(errno)));
  impl_->icon_dir = dir;
  const Image& icon = definition.icon;
  if (icon.rgba.size() != std::size_t(icon.width) * icon.height * 4 || icon.width == 0) {
    return fail("tray icon: not an RGBA image");
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, gint(icon.width),
                                               gint(icon.height), gint(icon.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  const std::string file = impl_->tray_icon_file();
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return fail(fmt::format("tray icon: {}", take_error(error, "cannot save")));

  impl_->menu = gtk_menu_new();
  // The menu's own accelerator group: the items' labels show their keys
  // from it, and a status-notifier host reads them with the menu.
  impl_->accel_group = gtk_accel_group_new();
  gtk_menu_set_accel_group(GTK_MENU(impl_->menu), impl_->accel_group);
  g_signal_connect(impl_->menu, "key-press-event", G_CALLBACK(Impl::on_menu_key_press), impl_.get());
  impl_->on_menu_item = std::move(definition.on_menu_item);
  for (const MenuEntry& entry : definition.menu) {
    GtkWidget* widget = nullptr;
    if (const auto* item = std::get_if<MenuItem>(&entry)) {
      widget = gtk_menu_item_new_with_label(item->text.c_str());
      gtk_widget_set_sensitive(widget, item->enabled);
      g_object_set_data_full(G_OBJECT(widget), "talvex-id", g_strdup(item->id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(Impl::on_menu_activate), impl_.get());
      std::string line = item->id + ": " + item->text;
      if (item->accelerator) {
        Result<Accelerator> accel = parse_accelerator(*item->accelerator);
        if (!accel) return fail(std::move(accel).error());
        gtk_widget_add_accelerator(widget, "activate", impl_->accel_group, accel->key, accel_mask(accel->modifiers),
                                   GTK_ACCEL_VISIBLE);
        Display* dpy = impl_->xdisplay();
        impl_->menu_keys.push_back(
            {accel->key, dpy != nullptr ? unsigned(XKeysymToKeycode(dpy, accel->key)) : 0u, x_mask(accel->modifiers), widget});
        line += " [" + *item->accelerator + "]";
      }
      impl_->menu_items[item->id] = widget;
      impl_->menu_lines.push_back(std::move(line));
    } else if (std::holds_alternative<MenuSeparator>(entry)) {
      widget = gtk_separator_menu_item_new();
      impl_->menu_lines.emplace_back("---");
    } else {
      const std::string text = "About " + impl_->context.package.name;
      widget = gtk_menu_item_new_with_label(text.c_str());
      g_signal_connect(widget, "activate", G_CALLBACK(Impl::on_about), impl_.get());
      impl_->about_item = widget;
      impl_->menu_lines.push_back("(about): " + text);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(impl_->menu), widget);
  }
  gtk_widget_show_all(impl_->menu);

  // The indicator is created by the icon's name, which this process finds
  // through the icon theme's search path; a status-notifier host, another
  // process, is told the folder as well.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), impl_->icon_dir.c_str());
  impl_->make_indicator();
  g_object_set_data(G_OBJECT(impl_->indicator), "talvex-impl", impl_.get());
  app_indicator_set_icon_theme_path(impl_->indicator, impl_->icon_dir.c_str());
  app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->menu));
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  impl_->on_tray_unavailable = std::move(definition.on_unavailable);
  impl_->tray_check_source = g_timeout_add_seconds(TRAY_HOST_WAIT_SECONDS, Impl::check_tray_host, impl_.get());
  return set_tray_tooltip(definition.tooltip);
}

Status GtkShell::set_menu_item_text(std::string_view id, std::string_view text) {
  auto it = impl_->menu_items.find(id);
  if (it == impl_->menu_items.end()) return fail(fmt::format("menu item not found: {}", id));
  gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), std::string(text).c_str());
  const std::string prefix = std::string(id) + ": ";
  for (std::string& line : impl_->menu_lines) {
    if (!line.starts_with(prefix)) continue;
    const std::size_t accel = line.find(" [");
    line = prefix + std::string(text) + (accel == std::string::npos ? "" : line.substr(accel));
  }
  return {};
}

Status GtkShell::set_tray_tooltip(std::string_view text) {
  if (impl_->indicator == nullptr) return fail("no tray");
  // The indicator has no tooltip: its title shows the text instead.
  impl_->tooltip = std::string(text);
  app_indicator_set_title(impl_->indicator, impl_->tooltip.c_str());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (impl_->status_icon != nullptr) gtk_status_icon_set_tooltip_text(impl_->status_icon, impl_->tooltip.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  return {};
}

// ---- For tests ----

std::vector<std::string> GtkShell::tray_menu_lines() {
  std::vector<std::string> lines;
  (void)run_on_main_and_wait([&] { lines = impl_->menu_lines; });
  return lines;
}

std::string GtkShell::tray_title() {
  std::string title;
  (void)run_on_main_and_wait([&] {
    if (impl_->indicator != nullptr) {
      const char* t = app_indicator_get_title(impl_->indicator);
      title = t != nullptr ? t : "";
    }
  });
  return title;
}

Status GtkShell::choose_tray_item(std::string_view id) {
  GtkWidget* item = id == "(about)" ? impl_->about_item : nullptr;
  if (auto it = impl_->menu_items.find(id); it != impl_->menu_items.end()) item = it->second;
  if (item == nullptr) return fail(fmt::format("menu item not found: {}", id));
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  return {};
}

}  // namespace talvex::platform::gtk
