#pragma once
// What the chat-app channels have in common: the descriptor and the
// foreground probes, both taken from the app's profile.

#include <optional>
#include <string>

#include "channels/app_profile.hpp"
#include "channels/channels.hpp"

namespace talvex {

class ChatAppChannel : public Channel {
 public:
  explicit constexpr ChatAppChannel(const AppProfile& profile) : profile_(profile) {}

  constexpr const AppProfile& profile() const { return profile_; }

  const ChannelInfo& info() const final { return profile_.info; }
  // The channels keep no state, so they reach the platform through the
  // process's desktop.
  std::optional<WindowCenter> foreground_center() const final;
  std::optional<std::string> foreground_title() const final;

 private:
  const AppProfile& profile_;
};

}  // namespace talvex
