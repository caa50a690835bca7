#include "channels/slack/slack_read_win.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "channels/slack/slack_parse.hpp"
#include "channels/slack/slack_window_finder.hpp"

namespace talvex {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view NOT_RUNNING_NOTE =
    "Slack isn't running, or its window couldn't be found. Open Slack Desktop and focus a "
    "conversation, then try again.";

constexpr auto SETTLE_LIMIT = 4s;
constexpr auto RETRY_PAUSE = 200ms;

std::size_t count_rows(const UiaNode& root) {
  std::vector<const UiaNode*> rows;
  collect_slack_message_rows(root, 0, rows);
  return rows.size();
}

}  // namespace

Result<std::optional<SlackSnapshot>> snapshot_slack_window(platform::Desktop& desktop,
                                                           os::Clock& clock) {
  Result<UiaClient> client = open_uia_client(desktop);
  if (!client) return fail(std::move(client).error());
  WindowSearch found = find_slack_window(desktop, client->automation, client->control_view);
  if (!found) return fail(std::move(found).error());
  if (!found->has_value()) return std::optional<SlackSnapshot>();
  const platform::Element& window = **found;

  SlackSnapshot best;
  best.pid = uia_process_id(desktop, window);
  const os::Clock::time_point start = clock.now();
  std::optional<std::size_t> best_rows;
  std::optional<std::size_t> previous_rows;
  for (;;) {
    std::size_t budget = UIA_NODE_BUDGET;
    UiaNode root = build_uia_snapshot(desktop, client->control_view, window, 0, budget, false);
    const std::size_t rows = count_rows(root);
    // A later snapshot wins a tie: the list it shows is the fresher one.
    if (!best_rows || rows >= *best_rows) {
      best.root = std::move(root);
      best_rows = rows;
    }
    const bool settled = previous_rows && *previous_rows == rows && rows != 0;
    const auto whole_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start);
    if (whole_seconds >= SETTLE_LIMIT || settled) break;
    previous_rows = rows;
    clock.sleep_for(RETRY_PAUSE);
  }
  return std::optional<SlackSnapshot>(std::move(best));
}

Result<ConversationRead> read_slack_conversation(platform::Desktop& desktop,
                                                 os::Clock& clock, Scope scope) {
  Result<std::optional<SlackSnapshot>> snapshot = snapshot_slack_window(desktop, clock);
  if (!snapshot) return fail(std::move(snapshot).error());
  ConversationRead read;
  if (!snapshot->has_value()) {
    read.trusted = false;
    read.scope = Scope::auto_;
    read.note = std::string(NOT_RUNNING_NOTE);
    read.coverage = {.found = true, .read = 0, .total = std::nullopt};
    return read;
  }
  const SlackSnapshot& shot = **snapshot;
  read.trusted = true;
  read.pid = shot.pid;
  read.conversation = slack_title_label(shot.root.name);
  read.currentUser = find_slack_self_name(shot.root, "you");
  SlackListPick pick = select_and_parse_slack_list(shot.root, scope_name(scope));
  read.scope = pick.scope;
  read.messages = std::move(pick.messages);
  read.coverage.found = pick.found;
  read.coverage.read = read.messages.size();
  if (pick.scope == Scope::thread) {
    std::optional<std::uint64_t> total = slack_thread_reply_total(shot.root);
    if (total && *total > read.coverage.read) read.coverage.total = total;
  }
  return read;
}

ChannelResult<ConversationRead> slack_read(platform::Desktop& desktop, os::Clock& clock,
                                           Scope scope) {
  Result<ConversationRead> read = read_slack_conversation(desktop, clock, scope);
  if (!read) return fail(ChannelError::other(std::move(read).error()));
  return std::move(read).value();
}

}  // namespace talvex
