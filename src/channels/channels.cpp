#include "channels/channels.hpp"

namespace talvex {

namespace {

constexpr std::string_view SIMULATOR_ONLY_ON_MACOS = "The Simulator is macOS-only.";

}  // namespace

std::string_view platform_name(Platform platform) {
  return platform == Platform::macos ? "macos" : "windows";
}

ChannelResult<ChannelStatus> Channel::status() const { return channel_default_status(); }

std::optional<std::string> Channel::foreground_title() const { return std::nullopt; }

std::optional<std::string> Channel::self_name() const { return std::nullopt; }

ChannelResult<ConversationRead> simulator_read(Scope) {
  return fail(ChannelError::other(std::string(SIMULATOR_ONLY_ON_MACOS)));
}

ChannelResult<InsertResult> simulator_insert(std::string_view, const InsertOptions&) {
  return fail(ChannelError::other(std::string(SIMULATOR_ONLY_ON_MACOS)));
}

ChannelDescriptor describe_channel(const ChannelInfo& info) {
  ChannelDescriptor d;
  d.id = std::string(info.id);
  d.displayName = std::string(info.displayName);
  for (Scope scope : info.scopes) d.scopes.emplace_back(scope_name(scope));
  d.hasThreads = info.hasThreads;
  d.hasDmGroup = info.hasDmGroup;
  d.streamsFull = info.streamsFull;
  d.needsStatus = info.needsStatus;
  d.readsReactions = info.readsReactions;
  d.defaultScope = std::string(scope_name(info.defaultScope));
  d.keepsPopupOpen = info.keepsPopupOpen;
  d.needsAxPermission = info.needsAxPermission;
  d.platforms.assign(info.platforms.begin(), info.platforms.end());
  return d;
}

json::Ordered to_json_value(const ChannelDescriptor& d) {
  json::Ordered platforms = json::Ordered::array();
  for (Platform platform : d.platforms) platforms.push_back(std::string(platform_name(platform)));
  return json::Ordered{{"id", d.id},
                       {"displayName", d.displayName},
                       {"scopes", d.scopes},
                       {"hasThreads", d.hasThreads},
                       {"hasDmGroup", d.hasDmGroup},
                       {"streamsFull", d.streamsFull},
                       {"needsStatus", d.needsStatus},
                       {"readsReactions", d.readsReactions},
                       {"defaultScope", d.defaultScope},
                       {"keepsPopupOpen", d.keepsPopupOpen},
                       {"needsAxPermission", d.needsAxPermission},
                       {"platforms", std::move(platforms)}};
}

}  // namespace talvex
