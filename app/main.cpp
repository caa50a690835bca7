// Until the webview shell exists the program runs the start-up steps that
// work here and reports what it found: the configuration, the channels and
// the chat conversation in front.
#include <cstdio>

#include "base/app_log.hpp"
#include "channels/registry.hpp"
#include "config/config_store.hpp"
#include "channels/foreground_win.hpp"
#include "platform/shell.hpp"

int main() {
  using namespace talvex;
  install_app_logger();
  platform::AppHandle app(platform::AppDirs::from_environment());
  Result<std::filesystem::path> path = config_path(app);
  std::printf("config: %s\n", path ? path->c_str() : path.error().c_str());
  std::printf("%s\n", config_to_compact(load_app_config(app)).c_str());
  std::printf("channels: %s\n", list_channels_text().c_str());
  std::optional<ConversationKey> front = detect_foreground_conversation();
  if (front) {
    std::printf("in front: %s: %s\n", std::string(chat_app_name(front->app)).c_str(),
                front->label.c_str());
  } else {
    std::printf("in front: no chat conversation\n");
  }
  return 0;
}
