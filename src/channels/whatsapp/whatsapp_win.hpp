#pragma once
// The WhatsApp Desktop channel on Windows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/result.hpp"
#include "channels/channel_app_handle.hpp"
#include "channels/chat_app_channel.hpp"
#include "channels/whatsapp/whatsapp_profile.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

class WhatsappChannel final : public ChatAppChannel {
 public:
  constexpr WhatsappChannel() : ChatAppChannel(WHATSAPP_PROFILE) {}

  ChannelResult<ConversationRead> read(Scope scope) const override;
  ChannelResult<InsertResult> insert(std::string_view text,
                                     const InsertOptions& options) const override;
  ChannelResult<ChannelStatus> status() const override;
  std::optional<std::string> self_name() const override;
};

inline constexpr std::size_t WHATSAPP_MAX_MESSAGES = 300;

inline constexpr std::string_view WHATSAPP_NOT_RUNNING_NOTE =
    "Open WhatsApp and focus a conversation first.";
inline constexpr std::string_view WHATSAPP_NO_LIST_NOTE =
    "No messages to read in this conversation yet.";
inline constexpr std::string_view WHATSAPP_NO_SELECTION_NOTE =
    "No selected messages found in WhatsApp — read the full conversation instead.";

// The conversation in front; an error text only when UI Automation itself
// fails. The own name comes from the configuration behind `app`.
Result<ConversationRead> read_whatsapp_conversation(platform::Desktop& desktop,
                                                    os::Clock& clock, Scope scope,
                                                    const AppHandleCell& app);

// The messages the selection holds, in order; all of them with a note when
// it holds none.
std::pair<std::vector<Message>, std::string> filter_whatsapp_selection(
    std::vector<Message> messages, std::string_view selection);

// `whatsappSelfName` of config.json, trimmed; none before the shell stored
// the application handle, and when the name is absent or blank.
std::optional<std::string> whatsapp_self_name_from_config(const AppHandleCell& app);

ChannelStatus read_whatsapp_status(platform::Desktop& desktop, os::Clock& clock);
ChannelStatus whatsapp_status_result(bool running, std::int32_t pid, bool has_conversation);

}  // namespace talvex
