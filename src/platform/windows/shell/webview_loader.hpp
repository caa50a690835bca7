#pragma once
// The web view host over the loader's exports. WebViewHost::create finds
// them in WebView2Loader.dll (else the installed runtime's own start); the
// host's tests hand in stand-ins.

#include <memory>
#include <string>

#include "os/result.hpp"
#include "platform/windows/shell/webview2_com.hpp"
#include "platform/windows/shell/webview_host.hpp"

namespace talvex::platform::windows {

struct WebView2Exports {
  webview2::CreateCoreWebView2EnvironmentWithOptionsFn create_environment = nullptr;
  // Optional: where given, a runtime it does not find is WEBVIEW2_MISSING
  // before anything starts.
  webview2::GetAvailableCoreWebView2BrowserVersionStringFn available_version = nullptr;
  // Without the loader: the installed runtime's start, used when
  // `create_environment` is not given.
  webview2::CreateWebViewEnvironmentWithOptionsInternalFn create_environment_internal = nullptr;
};

Result<std::unique_ptr<WebViewHost>> create_webview_host(const WebView2Exports& exports,
                                                         std::wstring user_data_folder, std::string origin,
                                                         WebViewCallbacks callbacks);

}  // namespace talvex::platform::windows
