#pragma once
// The Slack Desktop channel on Windows. Its status is the default one:
// Slack has no probe of interest, so nothing touches the app.

#include <optional>
#include <string>
#include <string_view>

#include "channels/channels.hpp"

namespace talvex {

class SlackChannel final : public Channel {
 public:
  constexpr SlackChannel() = default;

  const ChannelInfo& info() const override { return SLACK_INFO; }
  std::optional<WindowCenter> foreground_center() const override;
  ChannelResult<ConversationRead> read(Scope scope) const override;
  ChannelResult<InsertResult> insert(std::string_view text,
                                     const InsertOptions& options) const override;
  std::optional<std::string> foreground_title() const override;
};

}  // namespace talvex
