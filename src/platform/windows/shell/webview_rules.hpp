#pragma once
// The pure rules of the web view host, apart from WebView2: which URLs stay
// on the program's origin, and which asset a request asks for.

#include <string>
#include <string_view>

namespace talvex::platform::windows {

// Whether `url` stays within `origin` ("http://talvex.localhost"): the
// origin itself, or a path, query or fragment under it. Letter case counts
// as written; "http://talvex.localhost.example.com" is not within.
bool within_origin(std::string_view url, std::string_view origin);

// The asset path of a request for `url` on `origin`: the path with its
// leading "/", without query or fragment ("/" for the origin itself).
// Empty when `url` is not on the origin.
std::string asset_path(std::string_view url, std::string_view origin);

}  // namespace talvex::platform::windows
