#include "channels/zalo/zalo_win.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "channels/zalo/uia_zalo_insert.hpp"
#include "channels/zalo/zalo_parse.hpp"
#include "channels/zalo/zalo_window_finder.hpp"

namespace talvex {

namespace {

using namespace std::chrono_literals;
using os::Clock;
using platform::Desktop;
using platform::Element;

// Zalo fills its list in pieces after a conversation opens; a look is
// repeated this often, for at most this long.
constexpr Clock::duration RETRY_PAUSE = 200ms;
constexpr Clock::duration SETTLE_LIMIT = 4s;

struct FoundWindow {
  UiaClient client;
  Element window;
  std::int32_t pid = 0;
};

Result<std::optional<FoundWindow>> open_zalo_window(Desktop& desktop, UiaViews views) {
  Result<UiaClient> client = open_uia_client(desktop, views);
  if (!client) return fail(std::move(client).error());
  WindowSearch window = find_zalo_window(desktop, client->automation, client->control_view);
  if (!window) return fail(std::move(window).error());
  if (!window->has_value()) return std::optional<FoundWindow>();
  const std::int32_t pid = uia_process_id(desktop, **window);
  return std::optional<FoundWindow>(FoundWindow{*client, **window, pid});
}

}  // namespace

Result<std::optional<ZaloSnapshot>> snapshot_zalo_message_view(Desktop& desktop, Clock& clock) {
  Result<std::optional<FoundWindow>> found = open_zalo_window(desktop, UiaViews::control_and_raw);
  if (!found) return fail(std::move(found).error());
  if (!found->has_value()) return std::optional<ZaloSnapshot>();
  const FoundWindow& zalo = **found;
  const Clock::time_point start = clock.now();

  std::optional<UiaNode> best;
  std::size_t best_count = 0;
  std::optional<std::size_t> previous_count;
  while (true) {
    std::optional<Element> view =
        find_by_automation_id_prefix(desktop, zalo.client.control_view, zalo.window,
                                     ZALO_MESSAGE_VIEW_PREFIX, 0, UIA_NODE_BUDGET);
    if (!view) {
      // A view that went away again is not worth the snapshot kept from
      // before.
      if (clock.now() - start >= SETTLE_LIMIT) return std::optional<ZaloSnapshot>();
      clock.sleep_for(RETRY_PAUSE);
      continue;
    }
    std::size_t budget = UIA_NODE_BUDGET;
    UiaNode snapshot = build_uia_snapshot(desktop, zalo.client.raw_view, *view, 0, budget, false);
    const std::size_t count = count_snapshot_nodes(snapshot);
    const bool has_rows = has_zalo_message_row(snapshot);
    if (!best || count >= best_count) {
      best = std::move(snapshot);
      best_count = count;
    }
    const bool settled = has_rows && previous_count && *previous_count == count;
    if (settled || clock.now() - start >= SETTLE_LIMIT) {
      return std::optional<ZaloSnapshot>(ZaloSnapshot{std::move(*best), zalo.pid});
    }
    previous_count = count;
    clock.sleep_for(RETRY_PAUSE);
  }
}

Result<std::optional<ZaloSnapshot>> snapshot_zalo_window(Desktop& desktop, Clock& clock) {
  Result<std::optional<FoundWindow>> found = open_zalo_window(desktop, UiaViews::control);
  if (!found) return fail(std::move(found).error());
  if (!found->has_value()) return std::optional<ZaloSnapshot>();
  const FoundWindow& zalo = **found;
  const Clock::time_point start = clock.now();
  while (true) {
    std::size_t budget = UIA_NODE_BUDGET;
    UiaNode snapshot =
        build_uia_snapshot(desktop, zalo.client.control_view, zalo.window, 0, budget, false);
    if (has_zalo_message_view(snapshot) || clock.now() - start >= SETTLE_LIMIT) {
      return std::optional<ZaloSnapshot>(ZaloSnapshot{std::move(snapshot), zalo.pid});
    }
    clock.sleep_for(RETRY_PAUSE);
  }
}

Result<ConversationRead> read_zalo_conversation(Desktop& desktop, Clock& clock, Scope scope) {
  Result<std::optional<ZaloSnapshot>> view = snapshot_zalo_message_view(desktop, clock);
  if (!view) return fail(std::move(view).error());
  ConversationRead read;
  if (!view->has_value()) {
    read.trusted = false;
    read.scope = Scope::entire;
    read.note = std::string(ZALO_NOT_FOUND_NOTE);
    read.coverage = {.found = true, .read = 0, .total = std::nullopt};
    return read;
  }
  read.trusted = true;
  read.pid = (*view)->pid;
  read.scope = scope;
  read.messages = parse_zalo_messages((*view)->node);
  // The label is a nicety: a read without it is still a read.
  if (Result<std::optional<ZaloSnapshot>> window = snapshot_zalo_window(desktop, clock);
      window && window->has_value()) {
    read.conversation = zalo_conversation_label((*window)->node);
  }
  read.coverage = {.found = true, .read = read.messages.size(), .total = std::nullopt};
  return read;
}

ChannelResult<ConversationRead> ZaloChannel::read(Scope scope) const {
  Result<ConversationRead> read =
      read_zalo_conversation(platform::process_desktop(), os::process_clock(), scope);
  if (!read) return fail(ChannelError::other(std::move(read).error()));
  return std::move(read).value();
}

ChannelResult<InsertResult> ZaloChannel::insert(std::string_view text,
                                                const InsertOptions& options) const {
  Result<InsertResult> inserted = insert_into_zalo(platform::process_desktop(),
                                                   os::process_clock(), text, options.group);
  if (!inserted) return fail(ChannelError::other(std::move(inserted).error()));
  return std::move(inserted).value();
}

ChannelResult<ChannelStatus> ZaloChannel::status() const {
  return fail(ChannelError::other(std::string(ZALO_NO_STATUS)));
}

}  // namespace talvex
