#pragma once
// The WhatsApp Desktop channel on Windows.

#include <optional>
#include <string>
#include <string_view>

#include "channels/chat_app_channel.hpp"
#include "channels/whatsapp/whatsapp_profile.hpp"

namespace talvex {

class WhatsAppChannel final : public ChatAppChannel {
 public:
  constexpr WhatsAppChannel() : ChatAppChannel(WHATSAPP_PROFILE) {}

  ChannelResult<ConversationRead> read(Scope scope) const override;
  ChannelResult<InsertResult> insert(std::string_view text,
                                     const InsertOptions& options) const override;
  ChannelResult<ChannelStatus> status() const override;
  std::optional<std::string> self_name() const override;
};

}  // namespace talvex
