#include "platform/windows/shell/webview_rules.hpp"

namespace talvex::platform::windows {

std::string asset_path(std::string_view url, std::string_view origin) {
  if (!within_origin(url, origin)) return {};
  std::string_view rest = url.substr(origin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return "/";
  return std::string(rest);
}

std::string resource_headers(std::string_view mime_type, std::string_view policy) {
  std::string headers;
  if (!mime_type.empty()) headers = "Content-Type: " + std::string(mime_type) + "\r\n";
  return headers + "Content-Security-Policy: " + std::string(policy);
}

}  // namespace talvex::platform::windows
