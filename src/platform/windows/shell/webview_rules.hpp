#pragma once
// The pure rules of the web view host, apart from WebView2: which asset a
// request asks for. Which URLs stay on the program's origin is the shells'
// shared `within_origin`.

#include <string>
#include <string_view>

#include "platform/shell_rules.hpp"

namespace talvex::platform::windows {

// The asset path of a request for `url` on `origin`: the path with its
// leading "/", without query or fragment ("/" for the origin itself).
// Empty when `url` is not on the origin.
std::string asset_path(std::string_view url, std::string_view origin);

}  // namespace talvex::platform::windows
