#pragma once
// The plain Slack read: the conversation (or thread) open in the Slack
// window, from snapshots taken while the app's list settles.

#include <cstdint>
#include <optional>

#include "os/result.hpp"
#include "channels/chat_records.hpp"
#include "channels/uia.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

struct SlackSnapshot {
  UiaNode root;
  std::int32_t pid = 0;  // 0 when unreadable
};

// The snapshot with the most message rows among those taken every 200 ms
// until the row count holds still (and is not 0) or 4 s have passed; none
// when no Slack window exists.
Result<std::optional<SlackSnapshot>> snapshot_slack_window(platform::Desktop& desktop,
                                                           os::Clock& clock);

Result<ConversationRead> read_slack_conversation(platform::Desktop& desktop,
                                                 os::Clock& clock, Scope scope);

// The channel's `read`: an error text becomes `ChannelError` Other.
ChannelResult<ConversationRead> slack_read(platform::Desktop& desktop, os::Clock& clock,
                                           Scope scope);

}  // namespace talvex
