#include "platform/windows/shell/webview_rules.hpp"

namespace talvex::platform::windows {

std::string asset_path(std::string_view url, std::string_view origin) {
  if (!within_origin(url, origin)) return {};
  std::string_view rest = url.substr(origin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return "/";
  return std::string(rest);
}

}  // namespace talvex::platform::windows
