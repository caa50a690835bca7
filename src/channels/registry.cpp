#include "channels/registry.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "channels/foreground_win.hpp"
#include "channels/slack/slack_profile.hpp"
#include "channels/slack/slack_win.hpp"
#include "channels/whatsapp/whatsapp_profile.hpp"
#include "channels/whatsapp/whatsapp_win.hpp"
#include "channels/zalo/zalo_profile.hpp"
#include "channels/zalo/zalo_win.hpp"

namespace talvex {

namespace {

// Constant-initialised, so the registry is usable from any static
// initialiser and from any thread without a first-use race.
constinit const SlackChannel SLACK;
constinit const ZaloChannel ZALO;
constinit const WhatsappChannel WHATSAPP;
constinit const SimulatorChannel SIMULATOR;

// Sized by their elements, so that one left out leaves no null behind (the
// registry's tests then name the app it lacks).
constinit const auto CHANNELS =
    std::to_array<const Channel*>({&SLACK, &ZALO, &WHATSAPP, &SIMULATOR});
constinit const auto CHAT_APP_CHANNELS =
    std::to_array<const ChatAppChannel*>({&SLACK, &ZALO, &WHATSAPP});
// The profiles themselves, not through the channels: a channel object is
// not usable in a constant expression, so its members cannot be read there.
constinit const auto APP_PROFILES =
    std::to_array<const AppProfile*>({&SLACK_PROFILE, &ZALO_PROFILE, &WHATSAPP_PROFILE});

const ChatAppChannel& chat_app_channel(ChatApp app) {
  auto found = std::find_if(CHAT_APP_CHANNELS.begin(), CHAT_APP_CHANNELS.end(),
                            [app](const ChatAppChannel* channel) {
                              return channel->profile().app == app;
                            });
  // Not another app's channel in its place: a missing one is a list to mend,
  // named by its id (a value past the last, which has none, by its number).
  if (found == CHAT_APP_CHANNELS.end()) {
    const std::string_view name = chat_app_name(app);
    throw std::logic_error("no channel for chat app " +
                           (name.empty() ? std::to_string(static_cast<int>(app)) : std::string(name)));
  }
  return **found;
}

}  // namespace

constinit const std::span<const Channel* const> CHANNEL_REGISTRY = CHANNELS;

const Channel* channel_by_id(std::string_view id) {
  auto found = std::find_if(CHANNEL_REGISTRY.begin(), CHANNEL_REGISTRY.end(),
                            [id](const Channel* channel) { return channel->info().id == id; });
  return found == CHANNEL_REGISTRY.end() ? nullptr : *found;
}

const Channel& channel_for_app(ChatApp app) { return chat_app_channel(app); }

std::span<const AppProfile* const> app_profiles() { return APP_PROFILES; }

const AppProfile& app_profile(ChatApp app) { return chat_app_channel(app).profile(); }

std::optional<ConversationKey> detect_foreground_conversation(platform::Desktop& desktop) {
  return detect_foreground_conversation(desktop, app_profiles());
}

std::optional<ConversationKey> detect_foreground_conversation() {
  return detect_foreground_conversation(platform::process_desktop());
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
