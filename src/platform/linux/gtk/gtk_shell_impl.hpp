#pragma once
// The GTK shell's private state, shared by the files that hold its jobs:
// the program's life (gtk_shell.cpp), work posted to the main thread,
// windows, pages, the bridge, the scheme, the tray, hotkeys and
// notifications. Included by those files only.

// Ours first: the X headers' macros (Bool, None, Status) would hide names
// of ours.
#include "platform/linux/gtk/gtk_shell.hpp"
#include "platform/shell_rules.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
// Xlib's `Status` macro would hide ours.
#undef Status

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace talvex::platform::gtk {

inline std::string take_error(GError* error, std::string_view fallback) {
  if (error == nullptr) return std::string(fallback);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

inline Status no_window(std::string_view label) { return fail(fmt::format("window not found: {}", label)); }

// The X modifier masks of our modifier bits.
inline unsigned x_mask(unsigned modifiers) {
  unsigned mask = 0;
  if (modifiers & static_cast<unsigned>(Modifier::shift)) mask |= ShiftMask;
  if (modifiers & static_cast<unsigned>(Modifier::control)) mask |= ControlMask;
  if (modifiers & static_cast<unsigned>(Modifier::alt)) mask |= Mod1Mask;
  if (modifiers & static_cast<unsigned>(Modifier::super)) mask |= Mod4Mask;
  return mask;
}

// A key press as X numbered it: WebKit's second round of a press is a copy.
struct KeyPressMark {
  guint32 time = 0;
  guint16 keycode = 0;
  guint state = 0;
  guint keyval = 0;
  bool operator==(const KeyPressMark&) const = default;
};

struct Page : PageState {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The presses the view met lately, and whether the one it meets now is
  // among them (gtk_shell_pages.cpp).
  std::deque<KeyPressMark> presses;
  bool press_met_before = false;
  // The window's latest hide while shown, in X server time.
  std::optional<WindowHide> last_hide;
  // A test's foreign page may load, and its frames, until the next load
  // starts.
  bool foreign_asked = false;
  bool foreign_allowed = false;
};

struct Grab {
  Shortcut shortcut;
  unsigned keycode = 0;
  unsigned mask = 0;
  bool held = false;
};

// An item's accelerator as the open menu meets it: the X key symbol, the
// key that makes it on this keyboard (0 for none), the X modifier mask.
struct MenuKey {
  unsigned keysym = 0;
  unsigned keycode = 0;
  unsigned mask = 0;
  GtkWidget* item = nullptr;
};

struct GtkShell::Impl {
  GtkShell* self = nullptr;
  AppContext context;
  CommandHandler command_handler;
  std::function<void(const std::string&)> close_handler;
  std::function<void(const PageEvent&)> page_event_handler;
  std::function<void(const std::string&, const std::string&)> listen_handler;
  std::function<void(const Shortcut&, ShortcutState)> shortcut_handler;
  std::function<std::string()> second_copy_notice;
  std::function<void()> end_request_handler;
  // The sources of SIGTERM and SIGINT on the loop, from `run` to the end.
  std::array<guint, 2> end_signal_sources{};
  static gboolean on_end_signal(gpointer data);

  std::mutex mu;  // guards `accepting`, `work`, `work_source` and the main thread's id
  bool accepting = false;
  // Work posted for the main thread, run by one idle source outside the
  // lock: work that posts, waits or emits never meets the lock held.
  std::deque<std::function<void()>> work;
  guint work_source = 0;
  std::thread::id main_thread;
  int exit_status = 0;
  bool restarting = false;

  WebKitWebContext* web_context = nullptr;
  // The policy every answer of our scheme carries.
  std::string page_policy;
  std::map<std::string, Page, std::less<>> pages;
  std::uint64_t next_listener = 1;
  // The first window's page loads alone, so that the popup answers first;
  // the others follow once it has loaded.
  bool others_loaded = false;

  AppIndicator* indicator = nullptr;
  // The indicator's own context (its bus answers and its watch of the tray
  // host's name), which the main loop runs once the indicator has its bus.
  GMainContext* indicator_context = nullptr;
  GtkWidget* menu = nullptr;
  GtkAccelGroup* accel_group = nullptr;
  std::vector<MenuKey> menu_keys;
  std::map<std::string, GtkWidget*, std::less<>> menu_items;
  GtkWidget* about_item = nullptr;
  std::vector<std::string> menu_lines;
  std::function<void(const std::string&)> on_menu_item;
  std::string tooltip;
  std::filesystem::path icon_dir;
  // The icon on a system tray of the older kind (XEmbed), where no
  // status-notifier host answers; none elsewhere.
  GtkStatusIcon* status_icon = nullptr;
  std::function<void()> on_tray_unavailable;
  guint tray_check_source = 0;

  std::vector<Grab> grabs;
  bool filter_installed = false;
  // The X server time of the press whose handler runs.
  std::optional<std::uint32_t> press_at;
  bool notify_ready = false;
  std::vector<std::string> opened;
  // The variables the shell set for its own toolkit and web process, with
  // what the user's environment held for each: the programs the opener
  // starts get the user's environment back.
  struct OwnVariable {
    std::string name;
    std::optional<std::string> users;
  };
  std::vector<OwnVariable> own_environment;
  // `replace`: also over a value the user set.
  void set_own_environment(const char* name, const char* value, bool replace);
  GAppLaunchContext* users_launch_context() const;

  bool on_main() {
    std::lock_guard lock(mu);
    return std::this_thread::get_id() == main_thread;
  }

  Page* page(std::string_view label) {
    auto it = pages.find(label);
    return it == pages.end() ? nullptr : &it->second;
  }

  Display* xdisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
  }

  // ---- Work posted to the main thread (gtk_shell_main_thread.cpp) ----
  void post(std::function<void()> job);
  static gboolean run_posted_work(gpointer data);
  void stop_accepting();

  // ---- Windows (gtk_shell_windows.cpp) ----
  GtkWidget* create_window(const WindowDefinition& def);
  static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data);

  // ---- Pages (gtk_shell_pages.cpp) ----
  void create_windows();
  std::string page_origin(Page& p);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  void load_waiting_pages();
  static void load_app_page(Page& p);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data);
  static gboolean on_key_press_declined(GtkWidget* widget, GdkEventKey* event, gpointer data);

  // ---- The bridge (gtk_shell_bridge.cpp) ----
  void add_bridge(WebKitUserContentManager* content, Page& p);
  static void run_script_now(Page& p, const std::string& script);
  RunScript runner(Page& p);
  void send_script(Page& p, std::string script);
  void send_reply(const std::string& label, std::uint64_t id, bool ok, const std::string& json);
  void deliver_event(std::string_view event, const std::string& payload, std::string_view to);
  ShellPageHooks page_hooks();
  void on_message(Page& p, const std::string& origin, const std::string& text);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);

  // ---- The program's scheme (gtk_shell_scheme.cpp) ----
  void register_app_scheme();
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);

  // ---- Hotkeys (gtk_shell_hotkeys.cpp) ----
  static GdkFilterReturn key_filter(GdkXEvent* xevent, GdkEvent*, gpointer data);
  void ungrab_all();

  // ---- Tray (gtk_shell_tray.cpp) ----
  static void on_menu_activate(GtkMenuItem* item, gpointer data);
  static gboolean on_menu_key_press(GtkWidget* menu, GdkEventKey* event, gpointer data);
  static void on_about(GtkMenuItem*, gpointer data);
  std::string tray_icon_file() const;
  void popup_tray_menu();
  static void on_status_icon_activate(GtkStatusIcon*, gpointer data);
  static void on_status_icon_popup(GtkStatusIcon*, guint, guint, gpointer data);
  static GtkStatusIcon* tray_fallback(AppIndicator* indicator);
  static void tray_unfallback(AppIndicator* indicator, GtkStatusIcon* icon);
  static GType indicator_type();
  void make_indicator();
  bool tray_shown();
  static gboolean check_tray_host(gpointer data);
  // The tray's icon folder goes (at the end, and before a restart's exec).
  void remove_icon_dir();
};

}  // namespace talvex::platform::gtk
