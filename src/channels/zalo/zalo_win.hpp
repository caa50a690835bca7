#pragma once
// The Zalo channel on Windows: the conversation open in Zalo's window read
// through UI Automation, and replies put into its message box.

#include <cstdint>
#include <optional>
#include <string_view>

#include "os/result.hpp"
#include "channels/chat_app_channel.hpp"
#include "channels/chat_records.hpp"
#include "channels/uia.hpp"
#include "channels/zalo/zalo_profile.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

inline constexpr std::string_view ZALO_NOT_FOUND_NOTE =
    "Zalo isn't running, or no conversation is focused. Open Zalo and focus a conversation, "
    "then try again.";
inline constexpr std::string_view ZALO_NO_STATUS = "Zalo status isn't supported on Windows yet.";

struct ZaloSnapshot {
  UiaNode node;
  std::int32_t pid = 0;  // of Zalo's window; 0 when unreadable
};

// The message view through the raw view, retried every 200 ms for up to 4 s
// until two looks agree in size and hold rows; none when Zalo or its
// message view is not there.
Result<std::optional<ZaloSnapshot>> snapshot_zalo_message_view(platform::Desktop& desktop,
                                                               os::Clock& clock);
// The whole window through the control view, retried every 200 ms for up to
// 4 s until the message view shows; none when Zalo's window is not there.
Result<std::optional<ZaloSnapshot>> snapshot_zalo_window(platform::Desktop& desktop,
                                                         os::Clock& clock);
// The scope is only echoed: the reader reads what Zalo shows.
Result<ConversationRead> read_zalo_conversation(platform::Desktop& desktop,
                                                os::Clock& clock, Scope scope);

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
