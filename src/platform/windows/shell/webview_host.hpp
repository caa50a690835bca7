#pragma once
// The web views of the Win32 shell: WebView2, loaded at run time, one
// controller per window label. The program's pages come from its own origin,
// served from the embedded assets under the page policy; only messages of a
// top-level document on that origin reach the shell, and every navigation
// off it (and every new window) is refused and handed back as a link for
// the opener's rules.
//
// Everything here runs on the shell's UI thread (an STA thread with a
// message loop): creation completes asynchronously on it.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "os/result.hpp"
#include "platform/shell.hpp"

namespace talvex::platform::windows {

// The one error at start when neither the loader beside the program nor an
// installed runtime is there.
inline constexpr std::string_view WEBVIEW2_MISSING = "The WebView2 runtime is not installed";

struct WebViewCallbacks {
  // The asset for an exact path with its leading "/" ("/index.html").
  std::function<Result<Asset>(std::string_view path)> serve;
  // The Content-Security-Policy every answer of `serve` carries.
  std::string page_policy;
  // A message posted by the page of `label` whose document is on the
  // program's origin (messages from any other origin never get here).
  std::function<void(const std::string& label, const std::string& message)> on_message;
  // A navigation off the origin or a new window the page of `label` asked
  // for: refused; the URL is handed here for the opener's rules.
  std::function<void(const std::string& label, const std::string& url)> on_link;
  // The page of `label` starts loading a document of the program's origin
  // (the first one, or a reload): the old document's listeners are gone.
  std::function<void(const std::string& label)> on_page_loading;
  // A failure that came after the call that started the work (the runtime's
  // environment, a window's controller, its first navigation), with the
  // platform's text; `label` is empty for the environment. Also logged.
  std::function<void(const std::string& label, const std::string& error)> on_error;
};

class WebViewHost {
 public:
  WebViewHost() = default;
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;
  virtual ~WebViewHost() = default;

  // Loads the runtime through WebView2Loader.dll beside the program, which
  // finds the installed Evergreen runtime. WEBVIEW2_MISSING when the loader
  // or the runtime is not there. `origin` is the program's own
  // ("http://talvex.localhost").
  static Result<std::unique_ptr<WebViewHost>> create(std::wstring user_data_folder,
                                                      std::string origin,
                                                      WebViewCallbacks callbacks);

  // Starts a controller that fills `window`'s client area and loads `url`;
  // `document_script` runs in every document before the page's own scripts.
  virtual Status add_window(std::string label, HWND window, bool transparent,
                            std::string document_script, std::string url) = 0;
  // Runs `script` in the page of `label`, in order; held until that window's
  // controller exists.
  virtual Status post_script(std::string_view label, std::string script) = 0;
  // Fits the controller to its window's client area (after WM_SIZE, DPI).
  virtual void fit(std::string_view label) = 0;
  virtual void set_visible(std::string_view label, bool visible) = 0;
};

}  // namespace talvex::platform::windows
