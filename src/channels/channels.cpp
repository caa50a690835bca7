#include "channels/channels.hpp"

#include <algorithm>

#include "channels/slack/slack_win.hpp"
#include "channels/whatsapp/whatsapp_win.hpp"
#include "channels/zalo/zalo_win.hpp"

namespace talvex {

namespace {

constexpr std::string_view SIMULATOR_ONLY_ON_MACOS = "The Simulator is macOS-only.";

// Constant-initialised, so the registry is usable from any static
// initialiser and from any thread without a first-use race.
constinit const SlackChannel SLACK;
constinit const ZaloChannel ZALO;
constinit const WhatsAppChannel WHATSAPP;
constinit const SimulatorChannel SIMULATOR;

}  // namespace

constinit const std::array<const Channel*, 4> CHANNEL_REGISTRY = {&SLACK, &ZALO, &WHATSAPP,
                                                                  &SIMULATOR};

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

const Channel* channel_by_id(std::string_view id) {
  auto found = std::find_if(CHANNEL_REGISTRY.begin(), CHANNEL_REGISTRY.end(),
                            [id](const Channel* channel) { return channel->info().id == id; });
  return found == CHANNEL_REGISTRY.end() ? nullptr : *found;
}

const Channel& channel_for_app(ChatApp app) {
  switch (app) {
    case ChatApp::slack:
      return SLACK;
    case ChatApp::zalo:
      return ZALO;
    case ChatApp::whatsapp:
      return WHATSAPP;
  }
  return SLACK;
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

json::Ordered list_channels() {
  json::Ordered items = json::Ordered::array();
  for (const Channel* channel : CHANNEL_REGISTRY) {
    items.push_back(to_json_value(describe_channel(channel->info())));
  }
  return items;
}

std::string list_channels_text() { return json::to_compact(list_channels()); }

}  // namespace talvex
