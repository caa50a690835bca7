#pragma once
// The Zalo channel on Windows.

#include <optional>
#include <string>
#include <string_view>

#include "channels/channels.hpp"

namespace talvex {

class ZaloChannel final : public Channel {
 public:
  constexpr ZaloChannel() = default;

  const ChannelInfo& info() const override { return ZALO_INFO; }
  std::optional<WindowCenter> foreground_center() const override;
  ChannelResult<ConversationRead> read(Scope scope) const override;
  ChannelResult<InsertResult> insert(std::string_view text,
                                     const InsertOptions& options) const override;
  // Zalo has no status probe on Windows yet; this always fails.
  ChannelResult<ChannelStatus> status() const override;
  std::optional<std::string> foreground_title() const override;
};

}  // namespace talvex
