#include "channels/whatsapp/whatsapp_win.hpp"

namespace talvex {

namespace {

// Until the UI Automation layer lands, every app-touching operation says so.
constexpr std::string_view UNAVAILABLE = "WhatsApp automation isn't available in this build.";

}  // namespace

ChannelResult<ConversationRead> WhatsAppChannel::read(Scope) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

ChannelResult<InsertResult> WhatsAppChannel::insert(std::string_view,
                                                    const InsertOptions&) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

ChannelResult<ChannelStatus> WhatsAppChannel::status() const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

std::optional<std::string> WhatsAppChannel::self_name() const { return std::nullopt; }

}  // namespace talvex
