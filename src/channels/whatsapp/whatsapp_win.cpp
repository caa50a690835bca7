#include "channels/whatsapp/whatsapp_win.hpp"

#include "channels/whatsapp/uia_whatsapp_insert.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

namespace {

// Until the UI Automation layer lands, every app-touching operation says so.
constexpr std::string_view UNAVAILABLE = "WhatsApp automation isn't available in this build.";

}  // namespace

ChannelResult<ConversationRead> WhatsAppChannel::read(Scope) const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

ChannelResult<InsertResult> WhatsAppChannel::insert(std::string_view text,
                                                    const InsertOptions&) const {
  Result<InsertResult> inserted =
      insert_into_whatsapp(platform::process_desktop(), platform::process_clock(), text);
  if (!inserted) return fail(ChannelError::other(std::move(inserted).error()));
  return std::move(inserted).value();
}

ChannelResult<ChannelStatus> WhatsAppChannel::status() const {
  return fail(ChannelError::other(std::string(UNAVAILABLE)));
}

std::optional<std::string> WhatsAppChannel::self_name() const { return std::nullopt; }

}  // namespace talvex
