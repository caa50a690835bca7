// The Win32 shell's pages: the WebView2 host with one controller per
// window, serving the embedded assets on the program's origin; the pages'
// messages through the shared dispatch, and the scripts to the pages
// (replies, events, channel messages); links through the opener.
#include "platform/windows/shell/win32_shell_impl.hpp"

#include <shellapi.h>
#include <shlobj.h>

#include <utility>

namespace talvex::platform::windows {
namespace {

// The object of WebView2 pages whose postMessage reaches the host.
constexpr std::string_view WEBVIEW2_MESSAGE_PORT = "window.chrome.webview";

std::wstring local_app_data() {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) out = path;
  ::CoTaskMemFree(path);
  return out;
}

}  // namespace

void Win32Shell::Impl::to_page(Page& p, std::string script) {
  if (host) (void)host->post_script(p.label, std::move(script));
  else p.sent.push_back(std::move(script));
}

RunScript Win32Shell::Impl::runner(Page& p) {
  return [this, &p](std::string script) { to_page(p, std::move(script)); };
}

// Scripts to a page run in order; a page that is loading keeps them.
void Win32Shell::Impl::send_script(Page& p, std::string script) { send_to_page(p, std::move(script), runner(p)); }

// A reply goes to the document that asked, ready or not.
void Win32Shell::Impl::send_reply(const std::string& label, std::uint64_t id, bool ok, const std::string& json) {
  if (Page* p = page(label)) to_page(*p, reply_script(id, ok, json));
}

// An event to the listeners it reaches: `to` empty for every window.
void Win32Shell::Impl::deliver_event(std::string_view event, const std::string& payload, std::string_view to) {
  for (auto& [label, p] : pages) deliver_to_page(*p, event, payload, to, runner(*p));
}

ShellPageHooks Win32Shell::Impl::page_hooks() {
  return {*self, command_handler, page_event_handler, listen_handler,
          [this](std::string_view event, const std::string& payload, std::string_view to) {
            deliver_event(event, payload, to);
          },
          [this](const std::string& label, std::uint64_t id, bool ok, const std::string& json) {
            send_reply(label, id, ok, json);
          }};
}

// Only messages from documents on the program's origin get here (the
// host drops the others), so every message is our own page's.
void Win32Shell::Impl::on_message(Page& p, std::string_view text) {
  const ShellPageHooks hooks = page_hooks();
  const PageCalls calls = shell_page_calls(hooks, p.label, std::string(APP_ORIGIN), runner(p));
  (void)dispatch_page_message(p, text, APP_ORIGIN, APP_ORIGIN, context, next_listener, calls);
}

// Links the host refused to navigate to leave through the opener.
void Win32Shell::Impl::on_link(const std::string&, const std::string& url) {
  if (opener_scope_allows(context, url)) (void)self->open_url(url);
}

Status Win32Shell::Impl::start_web_views() {
  std::wstring folder = options.user_data_folder;
  if (folder.empty()) folder = local_app_data() + L"\\" + to_wide(context.identifier) + L"\\WebView2";
  WebViewCallbacks callbacks;
  callbacks.serve = [this](std::string_view path) {
    return serve_asset(context.assets, path == "/" ? std::string_view("/index.html") : path);
  };
  callbacks.page_policy = content_security_policy(context.assets);
  callbacks.on_message = [this](const std::string& label, const std::string& message) {
    if (Page* p = page(label)) on_message(*p, message);
  };
  callbacks.on_link = [this](const std::string& label, const std::string& url) { on_link(label, url); };
  callbacks.on_page_loading = [this](const std::string& label) {
    if (Page* p = page(label)) {
      p->ready = false;
      p->listeners.clear();
    }
  };
  Result<std::unique_ptr<WebViewHost>> created = WebViewHost::create(folder, std::string(APP_ORIGIN), std::move(callbacks));
  if (!created) return fail(std::move(created).error());
  host = std::move(*created);
  for (const WindowDefinition& def : context.windows) {
    Page* p = page(def.label);
    if (p == nullptr) continue;
    Status added = host->add_window(def.label, p->hwnd, def.transparent,
                                    bridge_script(def.label, WEBVIEW2_MESSAGE_PORT),
                                    std::string(APP_ORIGIN) + "/index.html");
    if (!added) return added;
  }
  return {};
}

Status Win32Shell::emit_all(std::string_view event, std::string payload) {
  return post_page_event(*this, impl_->page_hooks(), event, std::move(payload), {});
}

Status Win32Shell::emit_to(std::string_view label, std::string_view event, std::string payload) {
  return post_page_event(*this, impl_->page_hooks(), event, std::move(payload), label);
}

StreamSink<std::string> Win32Shell::channel(std::string_view label, std::uint64_t id) {
  return page_channel(*this, std::string(label), id, [this](const std::string& to, std::string script) {
    if (Page* p = impl_->page(to)) impl_->send_script(*p, std::move(script));
  });
}

Status Win32Shell::open_url(std::string_view url) {
  if (Status s = check_opener_url(url); !s) return s;
  impl_->opened.emplace_back(url);
  const std::wstring wide = to_wide(url);
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    const DWORD error = ::GetLastError();
    return fail(error != 0 ? os_reason(error) : fmt::format("cannot open {}", url));
  }
  return {};
}

Result<Asset> Win32Shell::asset(std::string_view path) { return serve_asset(impl_->context.assets, path); }

// ---- For tests ----

void Win32Shell::receive_page_message(std::string_view label, std::string_view json) {
  if (Page* p = impl_->page(label)) impl_->on_message(*p, json);
}

std::vector<std::string> Win32Shell::sent_scripts(std::string_view label) {
  Page* p = impl_->page(label);
  return p == nullptr ? std::vector<std::string>{} : p->sent;
}

std::vector<std::string> Win32Shell::opened_urls() { return impl_->opened; }

}  // namespace talvex::platform::windows
