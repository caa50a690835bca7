#include "channels/slack_win.hpp"

namespace talvex {

namespace {

// Until the UI Automation layer lands, every app-touching operation says so.
constexpr std::string_view UNAVAILABLE = "Slack automation isn't available in this build.";

}  // namespace

std::optional<WindowCenter> SlackChannel::foreground_center() const { return std::nullopt; }

ChannelResult<ConversationRead> SlackChannel::read(Scope) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

ChannelResult<InsertResult> SlackChannel::insert(std::string_view, const InsertOptions&) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

std::optional<std::string> SlackChannel::foreground_title() const { return std::nullopt; }

}  // namespace talvex
