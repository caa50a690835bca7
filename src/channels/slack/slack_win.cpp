#include "channels/slack/slack_win.hpp"

#include <string>

#include "channels/slack/slack_read_win.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

namespace {

// Until the UI Automation layer lands, every app-touching operation says so.
constexpr std::string_view UNAVAILABLE = "Slack automation isn't available in this build.";

}  // namespace

ChannelResult<ConversationRead> SlackChannel::read(Scope scope) const {
  return slack_read(platform::process_desktop(), platform::process_clock(), scope);
}

ChannelResult<InsertResult> SlackChannel::insert(std::string_view, const InsertOptions&) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

}  // namespace talvex
