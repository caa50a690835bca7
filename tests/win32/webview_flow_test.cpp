// The web view host past loading, over stand-ins for the runtime's objects
// (the real runtime is not here): when each window's web view starts, what
// it is set up with, which messages, navigations and new windows get
// through, and how assets are answered. The runtime's completions are
// delivered by the test, as the message loop would deliver them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/shell/com_support.hpp"
#include "platform/windows/shell/webview_loader.hpp"
#include "os/windows/os_error.hpp"
#include "win32/webview2_stubs.hpp"

namespace talvex::platform::windows {
namespace {

using namespace webview2;
using namespace testing;

constexpr std::string_view ORIGIN = "http://talvex.localhost";
constexpr wchar_t PAGE[] = L"http://talvex.localhost/index.html";

LPWSTR co_string(std::wstring_view text) {
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::memcpy(out, text.data(), text.size() * sizeof(wchar_t));
  out[text.size()] = L'\0';
  return out;
}

struct FakeSettings : StubCoreWebView2Settings {
  std::optional<BOOL> script, messages, zoom;
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return script = v, S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return messages = v, S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return zoom = v, S_OK; }
};

struct FakeView : StubCoreWebView2 {
  FakeSettings settings;
  std::vector<std::wstring> navigations, document_scripts, executed, filters;
  std::optional<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> filter_context;
  ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> script_added;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> on_message;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> on_navigation;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> on_new_window;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> on_resource;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    settings.AddRef();
    *out = &settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override { return navigations.emplace_back(uri), S_OK; }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    return on_navigation = ComPtr(h), S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken*) override {
    return on_message = ComPtr(h), S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken*) override {
    return on_new_window = ComPtr(h), S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken*) override {
    return on_resource = ComPtr(h), S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    filters.emplace_back(uri);
    filter_context = context;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
    document_scripts.emplace_back(script);
    script_added = ComPtr(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    return executed.emplace_back(script), S_OK;
  }
};

struct FakeController : StubCoreWebView2Controller2 {
  FakeView view;
  std::optional<BOOL> visible;
  std::optional<RECT> bounds;
  std::optional<COREWEBVIEW2_COLOR> background;
  bool closed = false;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2Controller) ||
        IsEqualIID(riid, IID_ICoreWebView2Controller2)) {
      AddRef();
      *out = static_cast<ICoreWebView2Controller2*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view.AddRef();
    *out = &view;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override { return visible = v, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override { return bounds = r, S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return closed = true, S_OK; }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override { return background = c, S_OK; }
};

struct FakeResponse : StubCoreWebView2WebResourceResponse {
  int status = 0;
  std::wstring reason, headers;
  std::optional<std::string> body;
};

struct FakeEnvironment : StubCoreWebView2Environment {
  struct Ask {
    HWND window;
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler;
  };
  std::vector<Ask> asked;
  std::deque<FakeResponse> responses;

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    asked.push_back({window, ComPtr(handler)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    FakeResponse& response = responses.emplace_back();
    response.status = status;
    response.reason = reason;
    response.headers = headers == nullptr ? L"" : headers;
    if (content != nullptr) {
      std::string body;
      char chunk[4096];
      ULONG got = 0;
      while (SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0) body.append(chunk, got);
      response.body = body;
    }
    response.AddRef();
    *out = &response;
    return S_OK;
  }
};

// The loader's exports, answered by the one runtime the running test set up.
struct FakeRuntime {
  FakeEnvironment environment;
  HRESULT create_answer = S_OK;
  HRESULT version_answer = S_OK;
  int create_calls = 0;
  std::wstring user_data;
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environment_handler;
};
FakeRuntime* runtime = nullptr;

HRESULT STDAPICALLTYPE fake_create(PCWSTR, PCWSTR user_data, ICoreWebView2EnvironmentOptions*,
                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  ++runtime->create_calls;
  runtime->user_data = user_data == nullptr ? L"" : user_data;
  if (FAILED(runtime->create_answer)) return runtime->create_answer;
  runtime->environment_handler = ComPtr(handler);
  return S_OK;
}

// The installed runtime's own start, used where no loader is shipped.
HRESULT STDAPICALLTYPE fake_create_internal(bool check_running, int runtime_type, PCWSTR user_data, IUnknown*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!check_running || runtime_type != 0) return E_INVALIDARG;
  return fake_create(nullptr, user_data, nullptr, handler);
}

HRESULT STDAPICALLTYPE fake_version(PCWSTR, LPWSTR* out) {
  *out = SUCCEEDED(runtime->version_answer) ? co_string(L"120.0.2210.91") : nullptr;
  return runtime->version_answer;
}

struct FakeMessage : StubCoreWebView2WebMessageReceivedEventArgs {
  std::wstring source;
  std::optional<std::wstring> text;
  std::wstring json;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return *out = co_string(source), S_OK; }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    *out = text ? co_string(*text) : nullptr;
    return text ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override { return *out = co_string(json), S_OK; }
};

struct FakeNavigation : StubCoreWebView2NavigationStartingEventArgs {
  std::wstring uri;
  std::optional<BOOL> cancel;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return *out = co_string(uri), S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override { return cancel = v, S_OK; }
};

struct FakeNewWindow : StubCoreWebView2NewWindowRequestedEventArgs {
  std::wstring uri;
  std::optional<BOOL> handled;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return *out = co_string(uri), S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { return handled = v, S_OK; }
};

struct FakeRequest : StubCoreWebView2WebResourceRequest {
  std::wstring uri;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return *out = co_string(uri), S_OK; }
};

struct FakeResourceArgs : StubCoreWebView2WebResourceRequestedEventArgs {
  FakeRequest request;
  ICoreWebView2WebResourceResponse* response = nullptr;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request.AddRef();
    *out = &request;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override { return response = r, S_OK; }
};

class WebViewFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = &fake;
    window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
    callbacks.serve = [this](std::string_view path) -> Result<Asset> {
      served.emplace_back(path);
      if (path == "/index.html") return Asset{"<!doctype html>", "text/html"};
      return fail("not found");
    };
    callbacks.page_policy = "default-src 'none'; script-src 'sha256-x'";
    callbacks.on_message = [this](const std::string& label, const std::string& message) {
      messages.push_back(label + ": " + message);
    };
    callbacks.on_link = [this](const std::string& label, const std::string& url) { links.push_back(label + ": " + url); };
    callbacks.on_error = [this](const std::string& label, const std::string& error) {
      errors.push_back(label + ": " + error);
    };
  }
  void TearDown() override {
    host.reset();
    if (window != nullptr) ::DestroyWindow(window);
    runtime = nullptr;
  }

  WebView2Exports exports() const { return {fake_create, fake_version}; }

  void make_host() {
    Result<std::unique_ptr<WebViewHost>> made = create_webview_host(exports(), L"C:\\data", std::string(ORIGIN), callbacks);
    ASSERT_TRUE(made.ok()) << made.error();
    host = std::move(made).value();
  }
  void environment_comes(HRESULT hr = S_OK) {
    ASSERT_TRUE(fake.environment_handler);
    fake.environment_handler->Invoke(hr, SUCCEEDED(hr) ? &fake.environment : nullptr);
  }
  // The controller of the n-th window asked for; its document script in.
  void controller_comes(std::size_t n, FakeController& controller, bool script_in = true) {
    ASSERT_LT(n, fake.environment.asked.size());
    fake.environment.asked[n].handler->Invoke(S_OK, &controller);
    if (script_in) {
      ASSERT_TRUE(controller.view.script_added);
      controller.view.script_added->Invoke(S_OK, L"1");
    }
  }
  // A window whose page is up and running.
  void page_up(FakeController& controller) {
    make_host();
    ASSERT_TRUE(host->add_window("main", window, false, "bridge()", "http://talvex.localhost/index.html").ok());
    environment_comes();
    controller_comes(0, controller);
  }

  // The runtime's objects outlive the host, as they do in the runtime.
  FakeController& new_controller() { return controllers.emplace_back(); }

  FakeRuntime fake;
  std::deque<FakeController> controllers;
  HWND window = nullptr;
  WebViewCallbacks callbacks;
  std::unique_ptr<WebViewHost> host;
  std::vector<std::string> served, messages, links, errors;
};

TEST_F(WebViewFlow, EachWindowStartsOnceTheEnvironmentComesAndItsScriptIsIn) {
  make_host();
  EXPECT_EQ(fake.user_data, L"C:\\data");
  ASSERT_TRUE(host->add_window("main", window, true, "bridge('main')", "http://talvex.localhost/index.html").ok());
  ASSERT_TRUE(host->add_window("settings", window, false, "bridge('settings')", "http://talvex.localhost/").ok());
  EXPECT_EQ(host->add_window("main", window, true, "", "").error(), "a web view for the window \"main\" exists");
  // Scripts and visibility before anything exists are kept for later.
  ASSERT_TRUE(host->post_script("main", "first()").ok());
  ASSERT_TRUE(host->post_script("main", "second()").ok());
  host->set_visible("main", false);
  EXPECT_EQ(host->post_script("logs", "x()").error(), "no web view for the window \"logs\"");
  EXPECT_TRUE(fake.environment.asked.empty());

  environment_comes();
  ASSERT_EQ(fake.environment.asked.size(), 2u);
  EXPECT_EQ(fake.environment.asked[0].window, window);

  FakeController& main = new_controller();
  controller_comes(0, main, false);
  FakeView& view = main.view;
  EXPECT_EQ(view.settings.script, TRUE);
  EXPECT_EQ(view.settings.messages, TRUE);
  EXPECT_EQ(view.settings.zoom, FALSE);
  ASSERT_TRUE(main.background.has_value()) << "the transparent window's page shows the window through";
  EXPECT_EQ(main.background->A, 0);
  EXPECT_EQ(view.filters, std::vector<std::wstring>{L"http://talvex.localhost/*"});
  EXPECT_EQ(view.filter_context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EXPECT_EQ(main.visible, FALSE);
  if (window != nullptr) {
    ASSERT_TRUE(main.bounds.has_value());
    EXPECT_EQ(main.bounds->right - main.bounds->left, 320);
    EXPECT_EQ(main.bounds->bottom - main.bounds->top, 240);
  }
  EXPECT_EQ(view.document_scripts, std::vector<std::wstring>{L"bridge('main')"});
  // Nothing loads before the document script is in place.
  EXPECT_TRUE(view.navigations.empty());
  EXPECT_TRUE(view.executed.empty());
  ASSERT_TRUE(host->post_script("main", "third()").ok());

  view.script_added->Invoke(S_OK, L"1");
  EXPECT_EQ(view.navigations, std::vector<std::wstring>{PAGE});
  EXPECT_EQ(view.executed, (std::vector<std::wstring>{L"first()", L"second()", L"third()"}));
  ASSERT_TRUE(host->post_script("main", "fourth()").ok());
  EXPECT_EQ(view.executed.back(), L"fourth()");

  host->set_visible("main", true);
  EXPECT_EQ(main.visible, TRUE);

  FakeController& settings = new_controller();
  controller_comes(1, settings);
  EXPECT_FALSE(settings.background.has_value()) << "an ordinary window keeps its page's own background";
  EXPECT_EQ(settings.visible, TRUE);
  EXPECT_EQ(settings.view.navigations, std::vector<std::wstring>{L"http://talvex.localhost/"});
  EXPECT_TRUE(errors.empty());
}

TEST_F(WebViewFlow, WithoutTheLoaderTheInstalledRuntimeStartsTheSameWay) {
  WebView2Exports internal_only;
  internal_only.create_environment_internal = fake_create_internal;
  Result<std::unique_ptr<WebViewHost>> made =
      create_webview_host(internal_only, L"C:\\data", std::string(ORIGIN), callbacks);
  ASSERT_TRUE(made.ok()) << made.error();
  host = std::move(made).value();
  EXPECT_EQ(fake.create_calls, 1);
  EXPECT_EQ(fake.user_data, L"C:\\data");
  ASSERT_TRUE(host->add_window("main", window, false, "bridge()", "http://talvex.localhost/index.html").ok());
  environment_comes();
  FakeController& controller = new_controller();
  controller_comes(0, controller);
  EXPECT_TRUE(errors.empty());
}

TEST_F(WebViewFlow, FitFollowsTheWindowsClientArea) {
  if (window == nullptr) GTEST_SKIP() << "no window could be created";
  FakeController& controller = new_controller();
  page_up(controller);
  ::SetWindowPos(window, nullptr, 0, 0, 500, 400, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  host->fit("main");
  ASSERT_TRUE(controller.bounds.has_value());
  EXPECT_EQ(controller.bounds->right - controller.bounds->left, 500);
  EXPECT_EQ(controller.bounds->bottom - controller.bounds->top, 400);
  host->fit("nowhere");  // nothing to fit, nothing happens
}

TEST_F(WebViewFlow, OnlyMessagesFromTheProgramsOriginGetThrough) {
  FakeController& controller = new_controller();
  page_up(controller);
  struct Case {
    std::wstring_view source;
    std::optional<std::wstring> text;
    bool passed;
  };
  const Case cases[] = {
      {L"http://talvex.localhost/index.html", L"{\"op\":\"ready\"}", true},
      {L"http://talvex.localhost/", L"{\"op\":\"hide\"}", true},
      {L"https://evil.example/", L"{\"op\":\"invoke\"}", false},
      {L"http://talvex.localhost.evil.example/", L"{\"op\":\"invoke\"}", false},
      {L"http://talvex.localhost:8080/", L"{\"op\":\"invoke\"}", false},
      {L"http://talvex.localhost@evil.example/", L"{\"op\":\"invoke\"}", false},
      {L"about:blank", L"{\"op\":\"invoke\"}", false},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    FakeMessage message;
    message.source = c.source;
    message.text = c.text;
    EXPECT_EQ(controller.view.on_message->Invoke(&controller.view, &message), S_OK);
    if (c.passed) expected.push_back("main: " + os::windows_sys::from_wide(*c.text));
  }
  // A message that is not a string arrives as its JSON.
  FakeMessage object;
  object.source = L"http://talvex.localhost/index.html";
  object.json = L"{\"op\":\"ready\"}";
  controller.view.on_message->Invoke(&controller.view, &object);
  expected.push_back("main: {\"op\":\"ready\"}");
  EXPECT_EQ(messages, expected);
}

TEST_F(WebViewFlow, NavigationOffTheOriginAndNewWindowsAreRefusedAndHandedOn) {
  std::vector<std::string> loading;
  callbacks.on_page_loading = [&](const std::string& label) { loading.push_back(label); };
  FakeController& controller = new_controller();
  page_up(controller);
  struct Case {
    std::wstring_view uri;
    bool refused;
  };
  const Case cases[] = {
      {L"http://talvex.localhost/index.html", false},
      {L"http://talvex.localhost/index.html#settings", false},
      {L"https://example.com/docs", true},
      {L"mailto:someone@example.com", true},
      {L"http://talvex.localhost.example.com/", true},
      {L"file:///C:/Windows/win.ini", true},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    FakeNavigation navigation;
    navigation.uri = c.uri;
    controller.view.on_navigation->Invoke(&controller.view, &navigation);
    EXPECT_EQ(navigation.cancel.value_or(FALSE), c.refused ? TRUE : FALSE) << os::windows_sys::from_wide(c.uri);
    if (c.refused) expected.push_back("main: " + os::windows_sys::from_wide(c.uri));
  }
  // Each document of our own that starts loading is announced; refused ones are not.
  EXPECT_EQ(loading, (std::vector<std::string>{"main", "main"}));
  // A new window is never opened, wherever it would go.
  for (std::wstring_view uri : {L"https://example.com/new", L"http://talvex.localhost/index.html"}) {
    FakeNewWindow request;
    request.uri = uri;
    controller.view.on_new_window->Invoke(&controller.view, &request);
    EXPECT_EQ(request.handled, TRUE);
    expected.push_back("main: " + os::windows_sys::from_wide(uri));
  }
  EXPECT_EQ(links, expected);
}

// Every answer carries the page policy, so that a page runs only the
// bundle, frames nothing and connects nowhere else.
TEST_F(WebViewFlow, AssetsAreServedWithTheirTypeAndThePolicyAndAFailureIs404) {
  FakeController& controller = new_controller();
  page_up(controller);
  FakeResourceArgs page;
  page.request.uri = L"http://talvex.localhost/index.html?label=main";
  controller.view.on_resource->Invoke(&controller.view, &page);
  FakeResourceArgs missing;
  missing.request.uri = L"http://talvex.localhost/assets/missing.js";
  controller.view.on_resource->Invoke(&controller.view, &missing);

  EXPECT_EQ(served, (std::vector<std::string>{"/index.html", "/assets/missing.js"}));
  ASSERT_EQ(fake.environment.responses.size(), 2u);
  const FakeResponse& ok = fake.environment.responses[0];
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.reason, L"OK");
  EXPECT_EQ(ok.headers, L"Content-Type: text/html\r\nContent-Security-Policy: default-src 'none'; script-src 'sha256-x'");
  EXPECT_EQ(ok.body, "<!doctype html>");
  EXPECT_EQ(page.response, static_cast<ICoreWebView2WebResourceResponse*>(&fake.environment.responses[0]));
  const FakeResponse& not_found = fake.environment.responses[1];
  EXPECT_EQ(not_found.status, 404);
  EXPECT_EQ(not_found.reason, L"Not Found");
  EXPECT_EQ(not_found.headers, L"Content-Security-Policy: default-src 'none'; script-src 'sha256-x'");
  EXPECT_FALSE(not_found.body.has_value());
  EXPECT_EQ(missing.response, static_cast<ICoreWebView2WebResourceResponse*>(&fake.environment.responses[1]));
}

TEST_F(WebViewFlow, AMissingRuntimeIsItsOneErrorWhereverItShows) {
  // The loader says there is no runtime: nothing is started.
  fake.version_answer = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  Result<std::unique_ptr<WebViewHost>> made = create_webview_host(exports(), L"", std::string(ORIGIN), callbacks);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), WEBVIEW2_MISSING);
  EXPECT_EQ(fake.create_calls, 0);

  // Starting the environment says so.
  fake.version_answer = S_OK;
  fake.create_answer = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  made = create_webview_host(exports(), L"", std::string(ORIGIN), callbacks);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), WEBVIEW2_MISSING);

  // Any other failure carries its own text.
  fake.create_answer = E_ACCESSDENIED;
  made = create_webview_host(exports(), L"", std::string(ORIGIN), callbacks);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), hresult_text(E_ACCESSDENIED));

  // The environment's completion says so: reported, and windows refused.
  fake.create_answer = S_OK;
  make_host();
  ASSERT_TRUE(host->add_window("main", window, true, "", "http://talvex.localhost/index.html").ok());
  environment_comes(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(errors, std::vector<std::string>{": The WebView2 runtime is not installed"});
  EXPECT_TRUE(fake.environment.asked.empty());
  EXPECT_EQ(host->add_window("settings", window, false, "", "").error(), WEBVIEW2_MISSING);

  EXPECT_EQ(create_webview_host({}, L"", std::string(ORIGIN), callbacks).error(), WEBVIEW2_MISSING)
      << "a loader without its export";
}

TEST_F(WebViewFlow, ControllersAreClosedWithTheHostEvenWhenTheyComeLate) {
  make_host();
  ASSERT_TRUE(host->add_window("main", window, false, "", "http://talvex.localhost/index.html").ok());
  ASSERT_TRUE(host->add_window("settings", window, false, "", "http://talvex.localhost/index.html").ok());
  environment_comes();
  FakeController& main = new_controller();
  controller_comes(0, main);
  host.reset();
  EXPECT_TRUE(main.closed);
  FakeController& late = new_controller();
  fake.environment.asked[1].handler->Invoke(S_OK, &late);
  EXPECT_TRUE(late.closed);
  EXPECT_TRUE(late.view.navigations.empty());
}

TEST_F(WebViewFlow, AControllerThatFailsIsReported) {
  make_host();
  ASSERT_TRUE(host->add_window("main", window, false, "", "http://talvex.localhost/index.html").ok());
  environment_comes();
  fake.environment.asked[0].handler->Invoke(E_ACCESSDENIED, nullptr);
  EXPECT_EQ(errors, std::vector<std::string>{"main: " + hresult_text(E_ACCESSDENIED)});
  // Scripts for it are still only kept, never run.
  EXPECT_TRUE(host->post_script("main", "x()").ok());
}

}  // namespace
}  // namespace talvex::platform::windows
