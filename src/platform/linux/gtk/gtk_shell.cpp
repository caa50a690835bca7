#include "platform/linux/gtk/gtk_shell.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
// Xlib's `Status` macro would hide ours.
#undef Status

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "platform/linux/gtk/desktop_rules.hpp"
#include "platform/linux/gtk/instance_lock.hpp"

namespace talvex::platform::gtk {
namespace {


std::string take_error(GError* error, std::string_view fallback) {
  if (error == nullptr) return std::string(fallback);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

// The X modifier masks of our modifier bits.
unsigned x_mask(unsigned modifiers) {
  unsigned mask = 0;
  if (modifiers & static_cast<unsigned>(Modifier::shift)) mask |= ShiftMask;
  if (modifiers & static_cast<unsigned>(Modifier::control)) mask |= ControlMask;
  if (modifiers & static_cast<unsigned>(Modifier::alt)) mask |= Mod1Mask;
  if (modifiers & static_cast<unsigned>(Modifier::super)) mask |= Mod4Mask;
  return mask;
}

GdkModifierType gdk_mask(unsigned modifiers) { return static_cast<GdkModifierType>(x_mask(modifiers)); }

// The tray icon's name, found in the icon folder through the icon theme.
constexpr const char* TRAY_ICON_NAME = "talvex-tray";
// How long a tray host has to take the icon before the user is told that
// there is none.
constexpr guint TRAY_HOST_WAIT_SECONDS = 5;

// The About dialog's logo, in pixels (GTK's own size for it).
constexpr unsigned ABOUT_LOGO_SIZE = 64;

// A grab holds with Caps Lock and Num Lock on or off.
constexpr unsigned LOCK_VARIANTS[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// The pages' messages reach the shell only through a script of ours in a
// script world of its own, run in the top frame alone; the message handler
// exists in that world only. So no frame, and no script of a page, can post
// to the shell itself: the page's bridge hands each message to our script
// through the document, and ours sends it on with the origin of the
// document it runs in, read where the page cannot reach.
constexpr std::string_view SCRIPT_WORLD = "talvex";
constexpr std::string_view MESSAGE_HANDLER = "talvex";

// The bridge's port in the page: a message goes over as a cancelable event,
// which our script takes; one not taken yet (our script may come into the
// document after the bridge) waits until our world announces itself.
constexpr std::string_view PAGE_PORT = R"JS((() => {
  const waiting = [];
  const hand = (text) =>
    !document.dispatchEvent(new CustomEvent("talvex-message", { detail: text, cancelable: true }));
  document.addEventListener("talvex-port", () => {
    while (waiting.length > 0 && hand(waiting[0])) waiting.shift();
  });
  return { postMessage: (text) => { if (waiting.length > 0 || !hand(text)) waiting.push(text); } };
})())JS";

constexpr std::string_view WORLD_SCRIPT = R"JS((() => {
  const handler = window.webkit.messageHandlers.talvex;
  document.addEventListener("talvex-message", (e) => {
    if (typeof e.detail !== "string") return;
    e.preventDefault();
    handler.postMessage(JSON.stringify({ origin: self.origin, message: e.detail }));
  });
  document.dispatchEvent(new Event("talvex-port"));
})();
)JS";

void disable_feature(WebKitSettings* settings, std::string_view identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (identifier == webkit_feature_get_identifier(feature)) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

struct Page : PageState {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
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

struct GtkShell::Impl {
  GtkShell* self = nullptr;
  AppContext context;
  CommandHandler command_handler;
  std::function<void(const std::string&)> close_handler;
  std::function<void(const PageEvent&)> page_event_handler;
  std::function<void(const Shortcut&, ShortcutState)> shortcut_handler;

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

  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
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
  bool notify_ready = false;
  std::vector<std::string> opened;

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

  // Runs a script in the page's document now.
  static void run_script_now(Page& p, const std::string& script) {
    webkit_web_view_evaluate_javascript(p.view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  RunScript runner(Page& p) {
    return [&p](std::string script) { run_script_now(p, script); };
  }

  // Scripts to a page run in order; a page that is loading keeps them.
  void send_script(Page& p, std::string script) { send_to_page(p, std::move(script), runner(p)); }

  void send_reply(const std::string& label, std::uint64_t id, bool ok, const std::string& json) {
    // A reply goes to the document that asked, ready or not.
    if (Page* p = page(label)) run_script_now(*p, reply_script(id, ok, json));
  }

  // An event to the listeners it reaches: `to` empty for every window.
  void deliver_event(std::string_view event, const std::string& payload, std::string_view to) {
    for (auto& [label, p] : pages) deliver_to_page(p, event, payload, to, runner(p));
  }

  void post(std::function<void()> work) { (void)self->post_to_main(std::move(work)); }

  static gboolean run_posted_work(gpointer data) {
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
  void stop_accepting() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mu);
    accepting = false;
    dropped.swap(work);
    if (work_source != 0) g_source_remove(work_source);
    work_source = 0;
  }

  // ---- Pages ----

  std::string page_origin(Page& p) {
    const char* uri = webkit_web_view_get_uri(p.view);
    return uri == nullptr ? std::string() : url_origin(uri);
  }

  ShellPageHooks page_hooks() {
    return {*self, command_handler, page_event_handler,
            [this](std::string_view event, const std::string& payload, std::string_view to) {
              deliver_event(event, payload, to);
            },
            [this](const std::string& label, std::uint64_t id, bool ok, const std::string& json) {
              send_reply(label, id, ok, json);
            }};
  }

  void on_message(Page& p, const std::string& origin, const std::string& text) {
    const ShellPageHooks hooks = page_hooks();
    const PageCalls calls = shell_page_calls(hooks, p.label, origin, runner(p));
    const std::string op =
        dispatch_page_message(p, text, origin, APP_ORIGIN, context, next_listener, calls);
    // The page's standard notifications need their permission, which the
    // permission rule answers by the window's grants. Asked by the shell
    // (a page may ask only on a user's gesture), so no page has to.
    if (op == "ready" && origin == APP_ORIGIN &&
        grant_allows(context, "notification:request_permission", p.label)) {
      static constexpr std::string_view ASK = "Notification.permission === 'default' && Notification.requestPermission()";
      webkit_web_view_evaluate_javascript(p.view, ASK.data(), gssize(ASK.size()), nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  }

  // Only our world's script posts here: the origin of its document and the
  // bridge's message.
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* p = static_cast<Page*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    const nlohmann::json sent = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (!sent.is_object()) return;
    const auto origin = sent.find("origin");
    const auto message = sent.find("message");
    if (origin == sent.end() || !origin->is_string() || message == sent.end() || !message->is_string()) return;
    GtkShell* shell = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(p->view), "talvex-shell"));
    shell->impl_->on_message(*p, origin->get<std::string>(), message->get<std::string>());
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* p = static_cast<Page*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      p->ready = false;
      p->listeners.clear();
      p->foreign_allowed = std::exchange(p->foreign_asked, false);
    }
    if (event == WEBKIT_LOAD_FINISHED) {
      GtkShell* shell = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(view), "talvex-shell"));
      shell->impl_->load_waiting_pages();
    }
  }

  // The first window's page loads alone, so that the popup answers first;
  // the others follow once it has loaded.
  bool others_loaded = false;
  void load_waiting_pages() {
    if (others_loaded) return;
    others_loaded = true;
    for (std::size_t i = 1; i < context.windows.size(); ++i) {
      if (Page* p = page(context.windows[i].label)) load_app_page(*p);
    }
  }

  static void load_app_page(Page& p) {
    webkit_web_view_load_uri(p.view, (std::string(APP_ORIGIN) + "/index.html").c_str());
  }

  // Links leave through the opener; pages never leave our origin, and no
  // page opens a window of its own.
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri == nullptr ? "" : uri;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (within_origin(url, APP_ORIGIN) || url == "about:blank" ||
         [page = static_cast<Page*>(g_object_get_data(G_OBJECT(view), "talvex-page"))] {
           return page->foreign_asked || page->foreign_allowed;
         }())) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // The opener takes a link clicked with the primary button, without Alt
    // or Meta, that opens in a new window or is clicked with Ctrl or Shift.
    const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const guint keys = webkit_navigation_action_get_modifiers(action);
    const bool taken = link && webkit_navigation_action_get_mouse_button(action) == 1 &&
                       (keys & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) == 0 &&
                       (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                        (keys & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0);
    if (taken && opener_scope_allows(impl->context, url)) (void)impl->self->open_url(url);
    return TRUE;
  }

  // The pages' own notification interface: allowed to our own pages in the
  // windows granted the notification facility, denied to every other page.
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* p = static_cast<Page*>(data);
    GtkShell* shell = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(p->view), "talvex-shell"));
    Impl& impl = *shell->impl_;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && impl.page_origin(*p) == APP_ORIGIN &&
        grant_allows(impl.context, "notification:request_permission", p->label)) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
    auto* p = static_cast<Page*>(data);
    gtk_widget_hide(window);
    GtkShell* shell = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(p->view), "talvex-shell"));
    if (shell->impl_->close_handler) shell->impl_->close_handler(p->label);
    return TRUE;  // a close only hides
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string p = path == nullptr || path[0] == '\0' ? "/" : path;
    if (p == "/") p = "/index.html";
    Result<Asset> asset = serve_asset(impl->context.assets, p);
    if (!asset) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* bytes = new std::string(std::move(asset->bytes));
    GBytes* data_bytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                                    [](gpointer b) { delete static_cast<std::string*>(b); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data_bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(data_bytes)));
    webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
    // Also as a header, so that the page's own fetches see the type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", impl->page_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data_bytes);
  }

  void create_windows() {
    web_context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web_context, std::string(APP_SCHEME).c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(APP_SCHEME).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(APP_SCHEME).c_str());

    WebKitWebView* first_view = nullptr;
    for (const WindowDefinition& def : context.windows) {
      Page& p = pages[def.label];
      p.label = def.label;
      GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      p.window = window;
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

      WebKitUserContentManager* content = webkit_user_content_manager_new();
      const std::string script = bridge_script(def.label, PAGE_PORT);
      WebKitUserScript* user_script = webkit_user_script_new(
          script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
          nullptr, nullptr);
      webkit_user_content_manager_add_script(content, user_script);
      webkit_user_script_unref(user_script);
      WebKitUserScript* world_script = webkit_user_script_new_for_world(
          WORLD_SCRIPT.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
          SCRIPT_WORLD.data(), nullptr, nullptr);
      webkit_user_content_manager_add_script(content, world_script);
      webkit_user_script_unref(world_script);
      const std::string signal = "script-message-received::" + std::string(MESSAGE_HANDLER);
      g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &p);
      webkit_user_content_manager_register_script_message_handler_in_world(content, MESSAGE_HANDLER.data(),
                                                                           SCRIPT_WORLD.data());

      // Every view after the first is related to it (and so takes its
      // context), so that all the pages live in its one web process.
      auto* view = first_view == nullptr
                       ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                      "user-content-manager", content, nullptr))
                       : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view,
                                                      "user-content-manager", content, nullptr));
      if (first_view == nullptr) first_view = view;
      g_object_unref(content);
      p.view = view;
      g_object_set_data(G_OBJECT(view), "talvex-shell", self);
      g_object_set_data(G_OBJECT(view), "talvex-page", &p);
      WebKitSettings* settings = webkit_web_view_get_settings(view);
      webkit_settings_set_enable_javascript(settings, TRUE);
      webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
      // A web process keeps one notification permission per origin, and the
      // pages share one process and one origin: a window without the grant
      // has the pages' notification interface off instead (its page reads
      // the missing interface as denied).
      if (!grant_allows(context, "notification:request_permission", def.label)) {
        disable_feature(settings, "Notifications");
      }
      if (def.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
      }
      g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
      g_signal_connect(view, "create", G_CALLBACK(on_create), this);
      g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &p);
      g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &p);
      g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &p);
      gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
      gtk_widget_show(GTK_WIDGET(view));
      if (&def == &context.windows.front()) load_app_page(p);
    }
  }

  // ---- Hotkeys ----

  static GdkFilterReturn key_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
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
        impl->shortcut_handler(shortcut, press ? ShortcutState::pressed : ShortcutState::released);
      }
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  void ungrab_all() {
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

  // ---- Tray ----

  static void on_menu_activate(GtkMenuItem* item, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "talvex-id"));
    if (id != nullptr && impl->on_menu_item) impl->on_menu_item(id);
  }

  static void on_about(GtkMenuItem*, gpointer data) {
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

  std::string tray_icon_file() const { return (icon_dir / (std::string(TRAY_ICON_NAME) + ".png")).string(); }

  void popup_tray_menu() {
    if (menu != nullptr) gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
  }

  static void on_status_icon_activate(GtkStatusIcon*, gpointer data) { static_cast<Impl*>(data)->popup_tray_menu(); }
  static void on_status_icon_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    static_cast<Impl*>(data)->popup_tray_menu();
  }

  // Where no status-notifier host answers, the indicator stands in with an
  // icon on a system tray of the older kind. Its own stand-in names that
  // icon once it exists, which makes GTK realize the icon's window anew
  // while its first frame is pending (GDK answers with a critical warning
  // at every start), and walks the icon theme's search path past its end;
  // ours leaves the name alone and shows the icon from its file.
  static GtkStatusIcon* tray_fallback(AppIndicator* indicator) {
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
  static void tray_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
    auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(indicator), "talvex-impl"));
    g_signal_handlers_disconnect_matched(icon, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, impl);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icon, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (impl != nullptr && impl->status_icon == icon) impl->status_icon = nullptr;
    g_object_unref(icon);
  }

  // The indicator with our stand-in.
  static GType indicator_type() {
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

  // Whether a tray host shows the icon: a status-notifier host took it, or
  // a system tray of the older kind embedded the stand-in.
  bool tray_shown() {
    gboolean connected = FALSE;
    g_object_get(indicator, "connected", &connected, nullptr);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const bool embedded = status_icon != nullptr && gtk_status_icon_is_embedded(status_icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return connected || embedded;
  }

  static gboolean check_tray_host(gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->tray_check_source = 0;
    if (!impl->tray_shown() && impl->on_tray_unavailable) impl->on_tray_unavailable();
    return G_SOURCE_REMOVE;
  }
};

GtkShell::GtkShell(AppContext context) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->context = std::move(context);
  impl_->page_policy = content_security_policy(impl_->context.assets);
  impl_->main_thread = std::this_thread::get_id();
}

GtkShell::~GtkShell() {
  if (!impl_->icon_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(impl_->icon_dir, ec);
  }
}

void GtkShell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void GtkShell::set_close_handler(std::function<void(const std::string&)> handler) {
  impl_->close_handler = std::move(handler);
}
void GtkShell::set_page_event_handler(std::function<void(const PageEvent&)> handler) {
  impl_->page_event_handler = std::move(handler);
}

int GtkShell::run(std::function<Status()> setup) {
  // One copy per user: a second one is refused before anything of it starts.
  Result<InstanceLock> instance = InstanceLock::acquire(
      instance_lock_path(g_get_user_runtime_dir(), impl_->context.identifier), impl_->context.product_name);
  if (!instance) {
    std::fprintf(stderr, "%s\n", instance.error().c_str());
    return 1;
  }
  // The hotkeys and window placement need X; Wayland grants neither.
  g_setenv("GDK_BACKEND", "x11", TRUE);
  // The DMA-BUF renderer costs start time and memory per web process.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display (an X server is needed)\n");
    return 1;
  }
  {
    std::lock_guard lock(impl_->mu);
    impl_->main_thread = std::this_thread::get_id();
    impl_->accepting = true;
  }
  if (Display* dpy = impl_->xdisplay()) XkbSetDetectableAutoRepeat(dpy, True, nullptr);
  impl_->notify_ready = notify_init(impl_->context.product_name.c_str());
  impl_->create_windows();

  struct Start {
    GtkShell* shell;
    std::function<Status()> setup;
  };
  auto* start = new Start{this, std::move(setup)};
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Start*>(data);
        if (Status status = s->setup(); !status) {
          std::fprintf(stderr, "%s\n", status.error().c_str());
          s->shell->impl_->exit_status = 1;
          gtk_main_quit();
        }
        delete s;
        return G_SOURCE_REMOVE;
      },
      start, nullptr);
  gtk_main();

  impl_->stop_accepting();
  if (impl_->tray_check_source != 0) g_source_remove(impl_->tray_check_source);
  impl_->tray_check_source = 0;
  impl_->ungrab_all();
  // Let go before a restart, so that the new process takes it.
  instance->release();
  if (impl_->restarting) {
    // Start anew as the same program with the same arguments.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start_at = 0; start_at < all.size();) {
      const std::size_t end = all.find('\0', start_at);
      args.push_back(all.substr(start_at, end - start_at));
      if (end == std::string::npos) break;
      start_at = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    std::fprintf(stderr, "restart: %s\n", g_strerror(errno));
    return 1;
  }
  return impl_->exit_status;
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

namespace {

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

}  // namespace

Status GtkShell::run_on_main_and_wait(std::function<void()> work) {
  // On the main thread the work runs inline, with no lock of ours held.
  if (impl_->on_main()) {
    work();
    return {};
  }
  auto wait = std::make_shared<Wait>();
  auto release = std::make_shared<WaitRelease>(wait);
  Status posted = post_to_main([release, work = std::move(work)] {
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

void GtkShell::exit(int status) {
  impl_->exit_status = status;
  if (impl_->on_main()) gtk_main_quit();
  else (void)post_to_main([] { gtk_main_quit(); });
}

void GtkShell::restart() {
  impl_->restarting = true;
  exit(0);
}

bool GtkShell::has_window(std::string_view label) { return impl_->page(label) != nullptr; }

namespace {
Status no_window(std::string_view label) { return fail(fmt::format("window not found: {}", label)); }
}  // namespace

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
  gtk_widget_show(p->window);
  return {};
}

Status GtkShell::hide(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  gtk_widget_hide(p->window);
  return {};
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

Status GtkShell::emit_all(std::string_view event, std::string payload) {
  return post_page_event(*this, impl_->page_hooks(), event, std::move(payload), {});
}

Status GtkShell::emit_to(std::string_view label, std::string_view event, std::string payload) {
  return post_page_event(*this, impl_->page_hooks(), event, std::move(payload), label);
}

StreamSink<std::string> GtkShell::channel(std::string_view label, std::uint64_t id) {
  return page_channel(*this, std::string(label), id, [this](const std::string& to, std::string script) {
    if (Page* p = impl_->page(to)) impl_->send_script(*p, std::move(script));
  });
}

std::string GtkShell::app_origin() { return std::string(APP_ORIGIN); }

std::optional<Image> GtkShell::default_window_icon() {
  if (impl_->context.default_window_icon.rgba.empty()) return std::nullopt;
  return impl_->context.default_window_icon;
}

Status GtkShell::check_accelerator(std::string_view accelerator) {
  Result<Accelerator> parsed = parse_accelerator(accelerator);
  if (!parsed) return fail(std::move(parsed).error());
  return {};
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
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), accel->key,
                                  gdk_mask(accel->modifiers));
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
  impl_->indicator = APP_INDICATOR(g_object_new(Impl::indicator_type(), "id", impl_->context.identifier.c_str(),
                                                "category", "ApplicationStatus", "icon-name", TRAY_ICON_NAME,
                                                nullptr));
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

Result<bool> GtkShell::is_autostart_enabled() {
  Result<std::filesystem::path> path = autostart_entry_path();
  if (!path) return fail(std::move(path).error());
  std::error_code ec;
  return std::filesystem::is_regular_file(*path, ec);
}

Status GtkShell::enable_autostart() {
  Result<std::filesystem::path> path = autostart_entry_path();
  if (!path) return fail(std::move(path).error());
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(fmt::format("program path: {}", ec.message()));
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail(fmt::format("{}: {}", path->parent_path().string(), ec.message()));
  auto written = files::replace_file(*path, autostart_entry(impl_->context.product_name, program));
  if (!written) return fail(fmt::format("{}: {}", path->string(), written.error().reason));
  return {};
}

Status GtkShell::disable_autostart() {
  Result<std::filesystem::path> path = autostart_entry_path();
  if (!path) return fail(std::move(path).error());
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec) return fail(fmt::format("{}: {}", path->string(), ec.message()));
  return {};
}

namespace {

struct ShownNotification {
  Notification notification;
  bool answered = false;
};

void on_notification_action(NotifyNotification*, char* action, gpointer data) {
  auto* shown = static_cast<ShownNotification*>(data);
  shown->answered = true;
  if (!shown->notification.on_activated) return;
  shown->notification.on_activated(std::string_view(action) == "view" ? shown->notification.action_argument : "");
}

void on_notification_closed(NotifyNotification* n, gpointer data) {
  auto* shown = static_cast<ShownNotification*>(data);
  if (!shown->answered && shown->notification.on_activated) shown->notification.on_activated(std::string(NOTIFICATION_CLOSED));
  g_object_unref(n);
}

}  // namespace

Status GtkShell::show_notification(Notification notification) {
  if (!impl_->notify_ready && !(impl_->notify_ready = notify_init(impl_->context.product_name.c_str()))) {
    return fail("notifications are not available");
  }
  NotifyNotification* n = notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
  auto* shown = new ShownNotification{std::move(notification), false};
  g_object_set_data_full(G_OBJECT(n), "talvex-shown", shown, [](gpointer d) { delete static_cast<ShownNotification*>(d); });
  if (!shown->notification.action_label.empty()) {
    notify_notification_add_action(n, "view", shown->notification.action_label.c_str(), on_notification_action, shown, nullptr);
  }
  // A click on the notification itself; servers show no button for it.
  notify_notification_add_action(n, "default", shown->notification.action_label.empty() ? "Open" : shown->notification.action_label.c_str(),
                                 on_notification_action, shown, nullptr);
  g_signal_connect(n, "closed", G_CALLBACK(on_notification_closed), shown);
  GError* error = nullptr;
  if (!notify_notification_show(n, &error)) {
    g_object_unref(n);
    return fail(take_error(error, "cannot show the notification"));
  }
  return {};
}

Status GtkShell::open_url(std::string_view url) {
  if (Status s = check_opener_url(url); !s) return s;
  impl_->opened.emplace_back(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
    return fail(take_error(error, "cannot open"));
  }
  return {};
}

Result<Asset> GtkShell::asset(std::string_view path) { return serve_asset(impl_->context.assets, path); }

// ---- For tests ----

Result<std::string> GtkShell::run_script(std::string_view label, std::string_view body) {
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    std::string text;
  };
  auto wait = std::make_shared<Wait>();
  Status posted = post_to_main([this, wait, label = std::string(label), body = std::string(body)] {
    Page* p = impl_->page(label);
    if (p == nullptr) {
      std::lock_guard lock(wait->mu);
      wait->done = true;
      wait->text = no_window(label).error();
      wait->cv.notify_all();
      return;
    }
    auto* keep = new std::shared_ptr<Wait>(wait);
    webkit_web_view_call_async_javascript_function(
        p->view, body.data(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* w = static_cast<std::shared_ptr<Wait>*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          std::lock_guard lock((*w)->mu);
          if (value != nullptr) {
            char* text = jsc_value_to_string(value);
            (*w)->text = text != nullptr ? text : "";
            (*w)->ok = true;
            g_free(text);
            g_object_unref(value);
          } else {
            (*w)->text = take_error(error, "script failed");
          }
          (*w)->done = true;
          (*w)->cv.notify_all();
          delete w;
        },
        keep);
  });
  if (!posted) return fail(std::move(posted).error());
  std::unique_lock lock(wait->mu);
  // A page that is replaced mid-call may never answer.
  if (!wait->cv.wait_for(lock, std::chrono::seconds(30), [&] { return wait->done; })) {
    return fail("the page did not answer");
  }
  if (!wait->ok) return fail(wait->text);
  return wait->text;
}

Status GtkShell::load_foreign_page(std::string_view label, std::string_view html, std::string_view base_uri) {
  Status result;
  Status posted = run_on_main_and_wait([&] {
    Page* p = impl_->page(label);
    if (p == nullptr) {
      result = no_window(label);
      return;
    }
    p->foreign_asked = true;
    webkit_web_view_load_html(p->view, std::string(html).c_str(), std::string(base_uri).c_str());
  });
  if (!posted) return posted;
  return result;
}

bool GtkShell::page_ready(std::string_view label) {
  bool ready = false;
  (void)run_on_main_and_wait([&] {
    if (Page* p = impl_->page(label)) ready = p->ready;
  });
  return ready;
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

std::vector<std::string> GtkShell::opened_urls() {
  std::vector<std::string> urls;
  (void)run_on_main_and_wait([&] { urls = impl_->opened; });
  return urls;
}

}  // namespace talvex::platform::gtk
