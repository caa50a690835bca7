#include "channels/zalo/zalo_win.hpp"

#include <string>

namespace talvex {

namespace {

// Until the UI Automation layer lands, every app-touching operation says so.
constexpr std::string_view UNAVAILABLE = "Zalo automation isn't available in this build.";
constexpr std::string_view NO_STATUS = "Zalo status isn't supported on Windows yet.";

}  // namespace

ChannelResult<ConversationRead> ZaloChannel::read(Scope) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

ChannelResult<InsertResult> ZaloChannel::insert(std::string_view, const InsertOptions&) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

ChannelResult<ChannelStatus> ZaloChannel::status() const {
  return fail(ChannelError::other(std::string(NO_STATUS)));
}

}  // namespace talvex
