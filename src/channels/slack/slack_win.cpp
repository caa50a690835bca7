#include "channels/slack/slack_win.hpp"

#include <string>

#include "channels/slack/uia_insert.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

namespace {

// Until the UI Automation layer lands, every app-touching operation says so.
constexpr std::string_view UNAVAILABLE = "Slack automation isn't available in this build.";

}  // namespace

ChannelResult<ConversationRead> SlackChannel::read(Scope) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

ChannelResult<InsertResult> SlackChannel::insert(std::string_view text,
                                                 const InsertOptions& options) const {
  Result<InsertResult> inserted = insert_into_slack(
      platform::process_desktop(), platform::process_clock(), text, scope_name(options.scope));
  if (!inserted) return fail(ChannelError::other(std::move(inserted).error()));
  return std::move(inserted).value();
}

}  // namespace talvex
