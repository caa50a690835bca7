#pragma once
// The pure rules of the web view host, apart from WebView2: which asset a
// request asks for, and the headers it is answered with. Which URLs stay on
// the program's origin is the shells' shared `within_origin`.

#include <string>
#include <string_view>

#include "platform/shell_rules.hpp"

namespace talvex::platform::windows {

// The asset path of a request for `url` on `origin`: the path with its
// leading "/", without query or fragment ("/" for the origin itself).
// Empty when `url` is not on the origin.
std::string asset_path(std::string_view url, std::string_view origin);

// The headers of an answer from the program's origin, as WebView2 takes
// them: the content type (none when empty) and the page policy.
std::string resource_headers(std::string_view mime_type, std::string_view policy);

}  // namespace talvex::platform::windows
