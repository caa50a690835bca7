#include "channels/zalo/zalo_win.hpp"

#include "channels/foreground_win.hpp"
#include "platform/desktop.hpp"

namespace talvex {

namespace {

// Until the UI Automation layer lands, every app-touching operation says so.
constexpr std::string_view UNAVAILABLE = "Zalo automation isn't available in this build.";
constexpr std::string_view NO_STATUS = "Zalo status isn't supported on Windows yet.";

}  // namespace

// The channels keep no state, so they reach the platform through the
// process's desktop.
std::optional<WindowCenter> ZaloChannel::foreground_center() const {
  return chat_app_foreground_center(platform::process_desktop(), ChatApp::zalo);
}

ChannelResult<ConversationRead> ZaloChannel::read(Scope) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

ChannelResult<InsertResult> ZaloChannel::insert(std::string_view, const InsertOptions&) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

ChannelResult<ChannelStatus> ZaloChannel::status() const {
  return fail(ChannelError::other(std::string(NO_STATUS)));
}

std::optional<std::string> ZaloChannel::foreground_title() const {
  return chat_app_foreground_title(platform::process_desktop(), ChatApp::zalo);
}

}  // namespace talvex
