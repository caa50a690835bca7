#pragma once
// Whether a test under Wine can make windows: where no X server is there
// for Wine the window cases skip with the reason; where one is there but
// Wine's desktop takes no top-level window (its desktop process, explorer,
// started without that X server, so Wine has no display driver for it),
// they fail with that reason rather than with the window error it causes.

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace talvex::testing {

inline const char* no_x_server_reason() {
  if (const char* reason = std::getenv("TALVEX_NO_X_REASON")) return reason;
  if (std::getenv("DISPLAY") == nullptr) return "no DISPLAY";
  return nullptr;
}

// Empty when this desktop takes a top-level window; otherwise why not.
inline std::optional<std::string> desktop_refusal() {
  HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  if (window != nullptr) {
    ::DestroyWindow(window);
    return std::nullopt;
  }
  const char* display = std::getenv("DISPLAY");
  return std::string("Wine's desktop takes no window on the X server ") + (display != nullptr ? display : "(none)") +
         ": its desktop process (explorer.exe /desktop) has no display there (was it started without that X "
         "server?)";
}

}  // namespace talvex::testing
