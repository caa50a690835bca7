#include "channels/chat_app_channel.hpp"

#include "channels/foreground_win.hpp"
#include "platform/desktop.hpp"

namespace talvex {

std::optional<WindowCenter> ChatAppChannel::foreground_center() const {
  return app_foreground_center(platform::process_desktop(), profile_);
}

std::optional<std::string> ChatAppChannel::foreground_title() const {
  return app_foreground_title(platform::process_desktop(), profile_);
}

}  // namespace talvex
