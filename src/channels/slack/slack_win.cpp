#include "channels/slack/slack_win.hpp"

#include "channels/foreground_win.hpp"
#include "platform/desktop.hpp"

namespace talvex {

namespace {

// Until the UI Automation layer lands, every app-touching operation says so.
constexpr std::string_view UNAVAILABLE = "Slack automation isn't available in this build.";

}  // namespace

// The channels keep no state, so they reach the platform through the
// process's desktop.
std::optional<WindowCenter> SlackChannel::foreground_center() const {
  return chat_app_foreground_center(platform::process_desktop(), ChatApp::slack);
}

ChannelResult<ConversationRead> SlackChannel::read(Scope) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

ChannelResult<InsertResult> SlackChannel::insert(std::string_view, const InsertOptions&) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

std::optional<std::string> SlackChannel::foreground_title() const {
  return chat_app_foreground_title(platform::process_desktop(), ChatApp::slack);
}

}  // namespace talvex
