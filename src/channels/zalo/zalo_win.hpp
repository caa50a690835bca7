#pragma once
// The Zalo channel on Windows.

#include <string_view>

#include "channels/chat_app_channel.hpp"
#include "channels/zalo/zalo_profile.hpp"

namespace talvex {

class ZaloChannel final : public ChatAppChannel {
 public:
  constexpr ZaloChannel() : ChatAppChannel(ZALO_PROFILE) {}

  ChannelResult<ConversationRead> read(Scope scope) const override;
  ChannelResult<InsertResult> insert(std::string_view text,
                                     const InsertOptions& options) const override;
  // Zalo has no status probe on Windows yet; this always fails.
  ChannelResult<ChannelStatus> status() const override;
};

}  // namespace talvex
