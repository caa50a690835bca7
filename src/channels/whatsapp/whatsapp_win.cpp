#include "channels/whatsapp/whatsapp_win.hpp"

#include "channels/foreground_win.hpp"
#include "platform/desktop.hpp"

namespace talvex {

namespace {

// Until the UI Automation layer lands, every app-touching operation says so.
constexpr std::string_view UNAVAILABLE = "WhatsApp automation isn't available in this build.";

}  // namespace

// The channels keep no state, so they reach the platform through the
// process's desktop.
std::optional<WindowCenter> WhatsAppChannel::foreground_center() const {
  return chat_app_foreground_center(platform::process_desktop(), ChatApp::whatsapp);
}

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

std::optional<std::string> WhatsAppChannel::foreground_title() const {
  return chat_app_foreground_title(platform::process_desktop(), ChatApp::whatsapp);
}

std::optional<std::string> WhatsAppChannel::self_name() const { return std::nullopt; }

}  // namespace talvex
