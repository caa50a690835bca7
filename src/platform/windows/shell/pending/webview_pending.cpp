// Stands in for the WebView2 host until its implementation is in the tree
// (the build adds this file only while no webview*.cpp is beside the
// shell): every start reports the runtime as missing.
#include "platform/windows/shell/webview_host.hpp"

namespace talvex::platform::windows {

Result<std::unique_ptr<WebViewHost>> WebViewHost::create(std::wstring, std::string, WebViewCallbacks) {
  return fail(std::string(WEBVIEW2_MISSING));
}

}  // namespace talvex::platform::windows
