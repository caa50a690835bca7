// The GTK shell's bridge to its pages: the page's port and our own script
// in a script world of its own, the messages from the pages handed to the
// shared dispatch, and the scripts to the pages (replies, events, channel
// messages).
#include "platform/linux/gtk/gtk_shell_impl.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace talvex::platform::gtk {
namespace {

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

}  // namespace

void GtkShell::Impl::add_bridge(WebKitUserContentManager* content, Page& p) {
  const std::string script = bridge_script(p.label, PAGE_PORT);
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
}

// Runs a script in the page's document now.
void GtkShell::Impl::run_script_now(Page& p, const std::string& script) {
  webkit_web_view_evaluate_javascript(p.view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

RunScript GtkShell::Impl::runner(Page& p) {
  return [&p](std::string script) { run_script_now(p, script); };
}

// Scripts to a page run in order; a page that is loading keeps them.
void GtkShell::Impl::send_script(Page& p, std::string script) { send_to_page(p, std::move(script), runner(p)); }

void GtkShell::Impl::send_reply(const std::string& label, std::uint64_t id, bool ok, const std::string& json) {
  // A reply goes to the document that asked, ready or not.
  if (Page* p = page(label)) run_script_now(*p, reply_script(id, ok, json));
}

// An event to the listeners it reaches: `to` empty for every window.
void GtkShell::Impl::deliver_event(std::string_view event, const std::string& payload, std::string_view to) {
  for (auto& [label, p] : pages) deliver_to_page(p, event, payload, to, runner(p));
}

ShellPageHooks GtkShell::Impl::page_hooks() {
  return {*self, command_handler, page_event_handler, listen_handler,
          [this](std::string_view event, const std::string& payload, std::string_view to) {
            deliver_event(event, payload, to);
          },
          [this](const std::string& label, std::uint64_t id, bool ok, const std::string& json) {
            send_reply(label, id, ok, json);
          }};
}

void GtkShell::Impl::on_message(Page& p, const std::string& origin, const std::string& text) {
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
void GtkShell::Impl::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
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

}  // namespace talvex::platform::gtk
