#pragma once
// Where WebView2Loader.dll is not beside the program: the installed
// Evergreen runtime, found through the keys its updater writes (per machine
// on 64-bit and 32-bit Windows, then per user), and its own library, whose
// export starts the environment the loader would.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvex::platform::windows {

// The runtime's client id under EdgeUpdate\Clients.
inline constexpr std::wstring_view WEBVIEW2_CLIENT_ID = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct RuntimeKey {
  HKEY root;
  std::wstring subkey;
  // Where the runtime's versions lie when the key names no "location".
  std::wstring default_location;
};

// The three places, in the order they are asked.
std::vector<RuntimeKey> runtime_keys();

// Whether a "pv" value names an installed runtime: not empty, not 0.0.0.0.
bool runtime_version_installed(std::wstring_view version);
// The runtime library of version `version` under `location`.
std::wstring runtime_library_path(std::wstring_view location, std::wstring_view version);

// The first key whose version is installed and whose library exists.
std::optional<std::wstring> installed_runtime_library(const std::vector<RuntimeKey>& keys);

}  // namespace talvex::platform::windows
