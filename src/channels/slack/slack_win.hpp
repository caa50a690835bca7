#pragma once
// The Slack Desktop channel on Windows. Its status is the default one:
// Slack has no probe of interest, so nothing touches the app.

#include <string_view>

#include "channels/chat_app_channel.hpp"
#include "channels/slack/slack_profile.hpp"

namespace talvex {

class SlackChannel final : public ChatAppChannel {
 public:
  constexpr SlackChannel() : ChatAppChannel(SLACK_PROFILE) {}

  ChannelResult<ConversationRead> read(Scope scope) const override;
  ChannelResult<InsertResult> insert(std::string_view text,
                                     const InsertOptions& options) const override;
};

}  // namespace talvex
