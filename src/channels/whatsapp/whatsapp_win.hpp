#pragma once
// The WhatsApp Desktop channel on Windows.

#include <optional>
#include <string>
#include <string_view>

#include "channels/channels.hpp"

namespace talvex {

class WhatsAppChannel final : public Channel {
 public:
  constexpr WhatsAppChannel() = default;

  const ChannelInfo& info() const override { return WHATSAPP_INFO; }
  std::optional<WindowCenter> foreground_center() const override;
  ChannelResult<ConversationRead> read(Scope scope) const override;
  ChannelResult<InsertResult> insert(std::string_view text,
                                     const InsertOptions& options) const override;
  ChannelResult<ChannelStatus> status() const override;
  std::optional<std::string> foreground_title() const override;
  std::optional<std::string> self_name() const override;
};

}  // namespace talvex
