#include "channels/slack/slack_win.hpp"

#include "channels/slack/slack_read_win.hpp"
#include "channels/slack/uia_insert.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

ChannelResult<ConversationRead> SlackChannel::read(Scope scope) const {
  return slack_read(platform::process_desktop(), os::process_clock(), scope);
}

ChannelResult<InsertResult> SlackChannel::insert(std::string_view text,
                                                 const InsertOptions& options) const {
  Result<InsertResult> inserted = insert_into_slack(
      platform::process_desktop(), os::process_clock(), text, scope_name(options.scope));
  if (!inserted) return fail(ChannelError::other(std::move(inserted).error()));
  return std::move(inserted).value();
}

}  // namespace talvex
