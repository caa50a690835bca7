#pragma once
// The channels and the lookups the commands and the reminder loop use.
// The registry is the one place that knows the channel implementations.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json_write.hpp"
#include "channels/app_profile.hpp"
#include "channels/channels.hpp"
#include "channels/chat_app.hpp"
#include "platform/desktop.hpp"

namespace talvex {

// The chat apps' channels in the order of their ChatApp values, then the
// Simulator.
extern const std::span<const Channel* const> CHANNEL_REGISTRY;

// Exact, case-sensitive id match; nullptr for anything else.
const Channel* channel_by_id(std::string_view id);
// An app the registry lacks throws std::logic_error (so does app_profile).
const Channel& channel_for_app(ChatApp app);

// The chat apps' profiles in registry order, which is also the order the
// foreground detection probes them in.
std::span<const AppProfile* const> app_profiles();
const AppProfile& app_profile(ChatApp app);

// The conversation in front among the chat apps, probed in registry order
// (detect_foreground_conversation of channels/foreground_win.hpp with
// app_profiles()); the second on the process's desktop.
std::optional<ConversationKey> detect_foreground_conversation(platform::Desktop& desktop);
std::optional<ConversationKey> detect_foreground_conversation();

// Every registered channel's descriptor, in registry order.
json::Ordered list_channels();
std::string list_channels_text();

}  // namespace talvex
