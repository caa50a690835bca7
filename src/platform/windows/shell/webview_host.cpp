// Compiled on its own (ALONE in src/CMakeLists.txt): it opens
// `webview2` with `using namespace`, which would reach the files after it.
#include "platform/windows/shell/webview_host.hpp"

#include <shlwapi.h>

#include <fmt/format.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "platform/windows/shell/com_support.hpp"
#include "platform/windows/shell/webview2_com.hpp"
#include "platform/windows/shell/webview_loader.hpp"
#include "platform/windows/shell/webview_rules.hpp"
#include "platform/windows/shell/webview_runtime.hpp"
#include "os/windows/os_error.hpp"

namespace talvex::platform::windows {
namespace {

using namespace webview2;
using os::windows_sys::from_wide;
using os::windows_sys::to_wide;

constexpr std::string_view LOG_TARGET = "talvex::platform::windows::webview";

using EnvironmentCompleted = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, false,
                                      HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                     IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, false, HRESULT,
                                     ICoreWebView2Controller*>;
using ScriptAdded = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, false, HRESULT,
                             LPCWSTR>;
using ScriptRan = Callback<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler,
                           false, HRESULT, LPCWSTR>;
using MessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler,
                                 IID_ICoreWebView2WebMessageReceivedEventHandler, false, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting = Callback<ICoreWebView2NavigationStartingEventHandler,
                                    IID_ICoreWebView2NavigationStartingEventHandler, false, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler,
                                    IID_ICoreWebView2NewWindowRequestedEventHandler, false, ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs*>;
using ResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler,
                                   IID_ICoreWebView2WebResourceRequestedEventHandler, false, ICoreWebView2*,
                                   ICoreWebView2WebResourceRequestedEventArgs*>;

// One window's web view, from add_window on.
struct Page {
  std::string label;
  HWND window = nullptr;
  bool transparent = false;
  std::string document_script;
  std::string url;
  bool visible = true;
  bool started = false;  // the controller was asked for
  bool ready = false;    // navigated: scripts run at once
  std::vector<std::string> held;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
};

// Shared with the platform's callbacks, which hold it weakly: one that
// arrives after the host is gone does nothing.
struct State {
  std::string origin;
  WebViewCallbacks callbacks;
  ComPtr<ICoreWebView2Environment> environment;
  std::optional<std::string> environment_error;
  std::map<std::string, std::shared_ptr<Page>, std::less<>> pages;

  void report(const std::string& label, const std::string& error) {
    if (label.empty()) {
      log::error(LOG_TARGET, "web view runtime: {}", error);
    } else {
      log::error(LOG_TARGET, "web view \"{}\": {}", label, error);
    }
    if (callbacks.on_error) callbacks.on_error(label, error);
  }
};

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): what the loader answers when no
// runtime is installed.
bool runtime_absent(HRESULT hr) { return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); }

std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void fit_page(Page& page) {
  if (!page.controller) return;
  RECT bounds{};
  if (!::GetClientRect(page.window, &bounds)) return;
  page.controller->put_Bounds(bounds);
}

Status run_script(ICoreWebView2* view, const std::string& script) {
  const HRESULT hr = view->ExecuteScript(to_wide(script).c_str(), adopt(ScriptRan::make({})).get());
  if (FAILED(hr)) return fail(hresult_text(hr));
  return {};
}

// After the document script is in place: the first navigation, then the
// scripts posted while the web view did not exist yet, in order.
void navigate(State& state, Page& page) {
  const HRESULT hr = page.view->Navigate(to_wide(page.url).c_str());
  if (FAILED(hr)) state.report(page.label, hresult_text(hr));
  page.ready = true;
  std::vector<std::string> held = std::move(page.held);
  page.held.clear();
  for (const std::string& script : held) {
    if (Status ran = run_script(page.view.get(), script); !ran) state.report(page.label, ran.error());
  }
}

HRESULT on_message(State& state, const std::string& label, ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskString source;
  if (FAILED(args->get_Source(source.put()))) return S_OK;
  // The top-level document's address: a frame's messages never come here.
  const std::string from = from_wide(source.text());
  if (url_origin(from) != state.origin) {
    log::warn(LOG_TARGET, "web view \"{}\": message from {} dropped", label, from);
    return S_OK;
  }
  // The bridge posts strings; anything else arrives as its JSON.
  CoTaskString message;
  if (FAILED(args->TryGetWebMessageAsString(message.put())) && FAILED(args->get_WebMessageAsJson(message.put()))) {
    return S_OK;
  }
  if (state.callbacks.on_message) state.callbacks.on_message(label, from_wide(message.text()));
  return S_OK;
}

HRESULT on_navigation(State& state, const std::string& label, ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskString uri;
  if (FAILED(args->get_Uri(uri.put()))) return S_OK;
  const std::string url = from_wide(uri.text());
  if (within_origin(url, state.origin)) {
    // A new document of ours: it registers its listeners anew.
    if (state.callbacks.on_page_loading) state.callbacks.on_page_loading(label);
    return S_OK;
  }
  args->put_Cancel(TRUE);
  if (state.callbacks.on_link) state.callbacks.on_link(label, url);
  return S_OK;
}

HRESULT on_new_window(State& state, const std::string& label, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled without a new web view given: no window opens.
  args->put_Handled(TRUE);
  CoTaskString uri;
  if (FAILED(args->get_Uri(uri.put()))) return S_OK;
  if (state.callbacks.on_link) state.callbacks.on_link(label, from_wide(uri.text()));
  return S_OK;
}

HRESULT on_resource(State& state, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  CoTaskString uri;
  if (FAILED(request->get_Uri(uri.put()))) return S_OK;
  const std::string path = asset_path(from_wide(uri.text()), state.origin);
  if (path.empty() || !state.environment) return S_OK;
  Result<Asset> asset = state.callbacks.serve ? state.callbacks.serve(path) : Result<Asset>(fail("no assets"));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT hr = S_OK;
  if (asset) {
    const std::string& bytes = asset->bytes;
    IStream* stream = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    if (stream == nullptr) return E_OUTOFMEMORY;
    const std::wstring headers = to_wide(resource_headers(asset->mime_type, state.callbacks.page_policy));
    hr = state.environment->CreateWebResourceResponse(stream, 200, L"OK", headers.c_str(), response.put());
    stream->Release();
  } else {
    const std::wstring headers = to_wide(resource_headers({}, state.callbacks.page_policy));
    hr = state.environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", headers.c_str(), response.put());
  }
  if (FAILED(hr) || !response) return S_OK;
  args->put_Response(response.get());
  return S_OK;
}

// The controller has come: settings, background, the four handlers, the
// asset filter, bounds and visibility, then the document script.
void attach(const std::shared_ptr<State>& state, const std::shared_ptr<Page>& page,
            ICoreWebView2Controller* controller) {
  page->controller = ComPtr<ICoreWebView2Controller>(controller);
  HRESULT hr = controller->get_CoreWebView2(page->view.put());
  if (FAILED(hr) || !page->view) {
    state->report(page->label, hresult_text(FAILED(hr) ? hr : E_NOINTERFACE));
    return;
  }
  ICoreWebView2* view = page->view.get();

  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_IsZoomControlEnabled(FALSE);
  }
  if (page->transparent) {
    // Alpha 0: the window's own (transparent) background shows through.
    ComPtr<ICoreWebView2Controller2> controller2;
    if (SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller2, controller2.put_void())) && controller2) {
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    } else {
      log::warn(LOG_TARGET, "web view \"{}\": this runtime cannot make its background transparent", page->label);
    }
  }

  const std::weak_ptr<State> weak = state;
  const std::string label = page->label;
  EventRegistrationToken token{};
  view->add_WebMessageReceived(
      adopt(MessageReceived::make([weak, label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        const std::shared_ptr<State> s = weak.lock();
        return s && args ? on_message(*s, label, args) : S_OK;
      })).get(),
      &token);
  view->add_NavigationStarting(
      adopt(NavigationStarting::make([weak, label](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        const std::shared_ptr<State> s = weak.lock();
        return s && args ? on_navigation(*s, label, args) : S_OK;
      })).get(),
      &token);
  view->add_NewWindowRequested(
      adopt(NewWindowRequested::make([weak, label](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        const std::shared_ptr<State> s = weak.lock();
        return s && args ? on_new_window(*s, label, args) : S_OK;
      })).get(),
      &token);
  view->add_WebResourceRequested(
      adopt(ResourceRequested::make([weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        const std::shared_ptr<State> s = weak.lock();
        return s && args ? on_resource(*s, args) : S_OK;
      })).get(),
      &token);
  hr = view->AddWebResourceRequestedFilter(to_wide(state->origin + "/*").c_str(),
                                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(hr)) state->report(page->label, hresult_text(hr));

  fit_page(*page);
  controller->put_IsVisible(page->visible ? TRUE : FALSE);

  // Navigating only once the script is in place: the first document runs it
  // too.
  const std::weak_ptr<Page> weak_page = page;
  hr = view->AddScriptToExecuteOnDocumentCreated(
      to_wide(page->document_script).c_str(),
      adopt(ScriptAdded::make([weak, weak_page](HRESULT added, LPCWSTR) {
        const std::shared_ptr<State> s = weak.lock();
        const std::shared_ptr<Page> p = weak_page.lock();
        if (!s || !p) return S_OK;
        if (FAILED(added)) s->report(p->label, hresult_text(added));
        navigate(*s, *p);
        return S_OK;
      })).get());
  if (FAILED(hr)) {
    state->report(page->label, hresult_text(hr));
    navigate(*state, *page);
  }
}

Status start(const std::shared_ptr<State>& state, const std::shared_ptr<Page>& page) {
  page->started = true;
  const std::weak_ptr<State> weak = state;
  const std::weak_ptr<Page> weak_page = page;
  const HRESULT hr = state->environment->CreateCoreWebView2Controller(
      page->window, adopt(ControllerCompleted::make([weak, weak_page](HRESULT created, ICoreWebView2Controller* c) {
                      const std::shared_ptr<State> s = weak.lock();
                      const std::shared_ptr<Page> p = weak_page.lock();
                      if (!s || !p) {
                        // The host went away meanwhile.
                        if (SUCCEEDED(created) && c != nullptr) c->Close();
                        return S_OK;
                      }
                      if (FAILED(created) || c == nullptr) {
                        s->report(p->label, hresult_text(FAILED(created) ? created : E_NOINTERFACE));
                        return S_OK;
                      }
                      attach(s, p, c);
                      return S_OK;
                    })).get());
  if (FAILED(hr)) return fail(hresult_text(hr));
  return {};
}

void on_environment(const std::shared_ptr<State>& state, HRESULT hr, ICoreWebView2Environment* environment) {
  if (FAILED(hr) || environment == nullptr) {
    state->environment_error =
        runtime_absent(hr) ? std::string(WEBVIEW2_MISSING) : hresult_text(FAILED(hr) ? hr : E_NOINTERFACE);
    state->report("", *state->environment_error);
    return;
  }
  state->environment = ComPtr<ICoreWebView2Environment>(environment);
  // Windows added before the environment came.
  std::vector<std::shared_ptr<Page>> waiting;
  for (auto& [label, page] : state->pages) {
    if (!page->started) waiting.push_back(page);
  }
  for (const std::shared_ptr<Page>& page : waiting) {
    if (Status started = start(state, page); !started) state->report(page->label, started.error());
  }
}

class Webview2Host final : public WebViewHost {
 public:
  explicit Webview2Host(std::shared_ptr<State> state) : state_(std::move(state)) {}

  ~Webview2Host() override {
    for (auto& [label, page] : state_->pages) {
      if (page->controller) page->controller->Close();
    }
  }

  Status add_window(std::string label, HWND window, bool transparent, std::string document_script,
                    std::string url) override {
    if (state_->environment_error) return fail(*state_->environment_error);
    if (state_->pages.contains(label)) return fail(fmt::format("a web view for the window \"{}\" exists", label));
    auto page = std::make_shared<Page>();
    page->label = label;
    page->window = window;
    page->transparent = transparent;
    page->document_script = std::move(document_script);
    page->url = std::move(url);
    state_->pages.emplace(std::move(label), page);
    if (!state_->environment) return {};  // started when the environment comes
    return start(state_, page);
  }

  Status post_script(std::string_view label, std::string script) override {
    Page* page = find(label);
    if (page == nullptr) return fail(fmt::format("no web view for the window \"{}\"", label));
    if (!page->ready) {
      page->held.push_back(std::move(script));
      return {};
    }
    return run_script(page->view.get(), script);
  }

  void fit(std::string_view label) override {
    if (Page* page = find(label)) fit_page(*page);
  }

  void set_visible(std::string_view label, bool visible) override {
    Page* page = find(label);
    if (page == nullptr) return;
    page->visible = visible;
    if (page->controller) page->controller->put_IsVisible(visible ? TRUE : FALSE);
  }

 private:
  Page* find(std::string_view label) {
    auto it = state_->pages.find(label);
    return it == state_->pages.end() ? nullptr : it->second.get();
  }

  std::shared_ptr<State> state_;
};

}  // namespace

Result<std::unique_ptr<WebViewHost>> create_webview_host(const WebView2Exports& exports,
                                                         std::wstring user_data_folder, std::string origin,
                                                         WebViewCallbacks callbacks) {
  if (exports.create_environment == nullptr && exports.create_environment_internal == nullptr) {
    return fail(std::string(WEBVIEW2_MISSING));
  }
  // A loader without a runtime to load: the same error, before any window.
  if (exports.available_version != nullptr) {
    CoTaskString found;
    const HRESULT hr = exports.available_version(nullptr, found.put());
    if (runtime_absent(hr) || (SUCCEEDED(hr) && found.text().empty())) return fail(std::string(WEBVIEW2_MISSING));
  }
  auto state = std::make_shared<State>();
  state->origin = std::move(origin);
  state->callbacks = std::move(callbacks);
  const std::weak_ptr<State> weak = state;
  const auto completed =
      adopt(EnvironmentCompleted::make([weak](HRESULT created, ICoreWebView2Environment* environment) {
        if (const std::shared_ptr<State> s = weak.lock()) on_environment(s, created, environment);
        return S_OK;
      }));
  const PCWSTR data_folder = user_data_folder.empty() ? nullptr : user_data_folder.c_str();
  const HRESULT hr = exports.create_environment != nullptr
                         ? exports.create_environment(nullptr, data_folder, nullptr, completed.get())
                         : exports.create_environment_internal(true, 0, data_folder, nullptr, completed.get());
  if (FAILED(hr)) return fail(runtime_absent(hr) ? std::string(WEBVIEW2_MISSING) : hresult_text(hr));
  return std::unique_ptr<WebViewHost>(std::make_unique<Webview2Host>(std::move(state)));
}

Result<std::unique_ptr<WebViewHost>> WebViewHost::create(std::wstring user_data_folder, std::string origin,
                                                          WebViewCallbacks callbacks) {
  // The loader beside the program, by its full path: never one found along
  // the search path.
  const std::wstring folder = program_folder();
  HMODULE loader = folder.empty() ? nullptr : ::LoadLibraryW((folder + L"WebView2Loader.dll").c_str());
  WebView2Exports exports;
  if (loader != nullptr) {
    exports.create_environment = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(
        reinterpret_cast<void*>(::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    exports.available_version = reinterpret_cast<GetAvailableCoreWebView2BrowserVersionStringFn>(
        reinterpret_cast<void*>(::GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  } else if (const std::optional<std::wstring> runtime = installed_runtime_library(runtime_keys())) {
    // No loader shipped: the installed runtime's own library, by its full
    // path from the keys its updater wrote.
    loader = ::LoadLibraryW(runtime->c_str());
    if (loader != nullptr) {
      exports.create_environment_internal = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFn>(
          reinterpret_cast<void*>(::GetProcAddress(loader, "CreateWebViewEnvironmentWithOptionsInternal")));
    }
  }
  if (loader == nullptr) return fail(std::string(WEBVIEW2_MISSING));
  Result<std::unique_ptr<WebViewHost>> host =
      create_webview_host(exports, std::move(user_data_folder), std::move(origin), std::move(callbacks));
  // Once started, the loader stays loaded for the life of the process: the
  // runtime's objects may call into it until the end.
  if (!host) ::FreeLibrary(loader);
  return host;
}

}  // namespace talvex::platform::windows
