// The GTK shell's pages: one web view per window, every view after the
// first related to it so that all share one web process; the first page
// loads alone, the others once it has; navigation kept on our origin (links
// leave through the opener), no page opens a window, and the pages' own
// notification interface only where the window is granted notifications;
// every key press reaches the page, also after a hide on a key.
#include "platform/linux/gtk/gtk_shell_impl.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <utility>

#include "os/process.hpp"

namespace talvex::platform::gtk {
namespace {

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

void GtkShell::Impl::create_windows() {
  web_context = webkit_web_context_new();
  register_app_scheme();

  WebKitWebView* first_view = nullptr;
  for (const WindowDefinition& def : context.windows) {
    Page& p = pages[def.label];
    p.label = def.label;
    GtkWidget* window = create_window(def);
    p.window = window;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_bridge(content, p);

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
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), &p);
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_press_declined), &p);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &p);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    if (&def == &context.windows.front()) load_app_page(p);
  }
}

std::string GtkShell::Impl::page_origin(Page& p) {
  const char* uri = webkit_web_view_get_uri(p.view);
  return uri == nullptr ? std::string() : url_origin(uri);
}

void GtkShell::Impl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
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
void GtkShell::Impl::load_waiting_pages() {
  if (others_loaded) return;
  others_loaded = true;
  for (std::size_t i = 1; i < context.windows.size(); ++i) {
    if (Page* p = page(context.windows[i].label)) load_app_page(*p);
  }
}

void GtkShell::Impl::load_app_page(Page& p) {
  webkit_web_view_load_uri(p.view, (std::string(APP_ORIGIN) + "/index.html").c_str());
}

// Links leave through the opener; pages never leave our origin, and no
// page opens a window of its own.
gboolean GtkShell::Impl::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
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
gboolean GtkShell::Impl::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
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

GtkWidget* GtkShell::Impl::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// WebKit gives a key press to the page and, when the page leaves it alone,
// gives the same press back to GTK, marking its view to let the next press
// it meets pass by the page (that copy). When the page hid its window on
// the press (Escape does), GTK drops the copy, the window being no longer
// shown, and the mark stays: the first key of the window's next showing
// passes by the page. So a press the view lets pass the first time it meets
// it is given to it once more, the mark being spent by then.
constexpr std::size_t PRESSES_KEPT = 32;

gboolean GtkShell::Impl::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* p = static_cast<Page*>(data);
  const KeyPressMark mark{event->time, event->hardware_keycode, event->state, event->keyval};
  p->press_met_before = std::find(p->presses.begin(), p->presses.end(), mark) != p->presses.end();
  if (!p->press_met_before) {
    p->presses.push_back(mark);
    if (p->presses.size() > PRESSES_KEPT) p->presses.pop_front();
  }
  return FALSE;
}

// Runs only when the view let the press pass by its page.
gboolean GtkShell::Impl::on_key_press_declined(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* p = static_cast<Page*>(data);
  if (std::exchange(p->press_met_before, true)) return FALSE;
  return GTK_WIDGET_GET_CLASS(widget)->key_press_event(widget, event);
}

Status GtkShell::open_url(std::string_view url) {
  if (Status s = check_opener_url(url); !s) return s;
  impl_->opened.emplace_back(url);
  GError* error = nullptr;
  GAppLaunchContext* launch = impl_->users_launch_context();
  const bool launched = g_app_info_launch_default_for_uri(std::string(url).c_str(), launch, &error);
  g_object_unref(launch);
  if (!launched) return fail(take_error(error, "cannot open"));
  return {};
}

Status GtkShell::start_program(const std::string& program, const std::vector<std::string>& arguments) {
  return os::start_detached(program, arguments, opener_environment());
}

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

std::vector<std::string> GtkShell::opened_urls() {
  std::vector<std::string> urls;
  (void)run_on_main_and_wait([&] { urls = impl_->opened; });
  return urls;
}

std::vector<std::string> GtkShell::opener_environment() {
  std::vector<std::string> environment;
  (void)run_on_main_and_wait([&] {
    GAppLaunchContext* launch = impl_->users_launch_context();
    gchar** names = g_app_launch_context_get_environment(launch);
    for (gchar** at = names; at != nullptr && *at != nullptr; ++at) environment.emplace_back(*at);
    g_strfreev(names);
    g_object_unref(launch);
  });
  return environment;
}

}  // namespace talvex::platform::gtk
