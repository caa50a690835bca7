// Until the webview shell exists the program runs its start-up steps that
// work here and reports what it found: the configuration and the channels.
#include <cstdio>

#include "app_log.hpp"
#include "config_store.hpp"
#include "channels/channels.hpp"
#include "platform/app_dirs.hpp"

int main() {
  using namespace talvex;
  install_app_logger();
  platform::AppHandle app(platform::AppDirs::from_environment());
  Result<std::filesystem::path> path = config_path(app);
  std::printf("config: %s\n", path ? path->c_str() : path.error().c_str());
  std::printf("%s\n", config_to_compact(load_app_config(app)).c_str());
  std::printf("channels: %s\n", list_channels_text().c_str());
  return 0;
}
