#include "channels/slack/uia_scroll.hpp"

#include <chrono>
#include <limits>
#include <utility>

#include <unicode/utf8.h>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "channels/slack/slack_parse.hpp"
#include "channels/uia.hpp"

namespace talvex {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view LOG_TARGET = "talvex_lib::slack_thread_full_win";
constexpr std::int32_t WHEEL_NOTCH = 120;
constexpr auto AFTER_NOTCH = 30ms;
constexpr auto AFTER_PASS = 400ms;
constexpr std::size_t TEXT_KEY_LENGTH = 40;
constexpr std::size_t EMPTY_REWIND_PASSES = 3;  // a fourth in a row ends the rewind
constexpr std::size_t EMPTY_PLAY_PASSES_AFTER_NEWS = 4;
constexpr std::size_t EXTRA_EMPTY_PLAY_PASSES = 4;  // before any news, on top of the rewind's

// The length and code point of the character at `at`; invalid bytes read
// as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
  at = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::string text_key(std::string_view text) {
  std::string key;
  std::size_t written = 0;
  bool blank_pending = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = next_code_point(text, at);
    if (c == U'\uFFFC') continue;
    if (unicode::is_white_space(c)) {
      blank_pending = !key.empty();
      continue;
    }
    if (blank_pending) {
      if (written == TEXT_KEY_LENGTH) break;
      key += ' ';
      ++written;
      blank_pending = false;
    }
    if (written == TEXT_KEY_LENGTH) break;
    key.append(text.substr(start, at - start));
    ++written;
  }
  if (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

std::string time_key(std::string_view time) {
  const std::string trimmed = unicode::trim_white_space(time);
  return unicode::trim_white_space(std::string_view(trimmed).substr(0, trimmed.find('.')));
}

// One look at the pane: every message row under it. Rows above the first
// named sender are kept unattributed: they continue a message whose sender
// is off screen, and the merge and the author fill need them.
std::vector<Message> read_pane(platform::Desktop& desktop, const ThreadScrollTarget& target) {
  std::size_t budget = UIA_NODE_BUDGET;
  const UiaNode pane = build_uia_snapshot(desktop, target.walker, target.pane, 0, budget, false);
  return parse_slack_message_list(pane, UnnamedLeadRows::keep);
}

// Up to five notches, 30 ms after each one sent, then the settle wait; a
// notch that fails ends the notches.
void scroll_pass(platform::Desktop& desktop, os::Clock& clock,
                 const ThreadScrollTarget& target, WheelDirection direction) {
  for (std::size_t notch = 0; notch < NOTCHES_PER_PASS; ++notch) {
    if (!wheel_at(desktop, target, direction)) break;
    clock.sleep_for(AFTER_NOTCH);
  }
  clock.sleep_for(AFTER_PASS);
}

}  // namespace

bool wheel_at(platform::Desktop& desktop, const ThreadScrollTarget& target,
              WheelDirection direction) {
  if (!desktop.set_cursor_pos(target.centre)) return false;
  return desktop.send_wheel(direction == WheelDirection::up ? WHEEL_NOTCH : -WHEEL_NOTCH).ok();
}

bool wheel_reaches_slack(platform::Desktop& desktop, const ThreadScrollTarget& target) {
  if (target.slack_window == 0) return false;
  const std::optional<platform::WindowHandle> under = desktop.window_from_point(target.centre);
  if (!under) return false;
  const std::optional<platform::WindowHandle> root = desktop.root_ancestor(*under);
  const platform::WindowHandle slack =
      desktop.root_ancestor(target.slack_window).value_or(target.slack_window);
  return root && *root == slack;
}

CursorGuard::CursorGuard(platform::Desktop& desktop) : desktop_(desktop) {
  if (Result<platform::Point> at = desktop.cursor_pos()) saved_ = *at;
}

CursorGuard::~CursorGuard() {
  if (!saved_) return;
  if (!desktop_.set_cursor_pos(*saved_)) {
    log::warn(LOG_TARGET, "[slack_thread_full_win] failed to restore cursor to ({},{})", saved_->x,
              saved_->y);
  }
}

std::string slack_dedupe_key(const Message& message) {
  // The kinds carry different leads, so a text key never equals a time key.
  std::string text = text_key(message.text);
  if (text.empty()) return "m\x1f" + time_key(message.time);
  return "t\x1f" + text + "\x1f" + time_key(message.time);
}

std::size_t merge_new_messages_front(std::vector<Message>& collected, SeenKeys& seen,
                                     const std::vector<Message>& pass) {
  std::vector<Message> fresh;
  for (const Message& message : pass) {
    if (seen.insert(slack_dedupe_key(message)).second) fresh.push_back(message);
  }
  const std::size_t count = fresh.size();
  if (count == 0) return 0;
  fresh.insert(fresh.end(), std::make_move_iterator(collected.begin()),
               std::make_move_iterator(collected.end()));
  collected = std::move(fresh);
  return count;
}

std::vector<Message> scroll_collect_thread(platform::Desktop& desktop, os::Clock& clock,
                                           const ThreadScrollTarget& target,
                                           std::optional<std::uint64_t> total,
                                           const ScrollProgress& progress,
                                           const CancelTest& cancelled) {
  std::vector<Message> collected;
  SeenKeys seen;
  merge_new_messages_front(collected, seen, read_pane(desktop, target));

  // The reply count leaves out the parent message the pane shows above the
  // replies: the thread is whole at one more.
  std::optional<std::uint64_t> whole;
  if (total) {
    whole = *total == std::numeric_limits<std::uint64_t>::max() ? *total : *total + 1;
  }
  const auto reached = [&] { return whole && collected.size() >= *whole; };
  // Stale generation and wheel input that would miss Slack end the reading
  // alike: what was collected is the answer.
  const auto must_stop = [&] { return cancelled() || !wheel_reaches_slack(desktop, target); };

  std::size_t rewind_passes = 0;
  std::size_t empty_in_a_row = 0;
  for (;;) {
    if (must_stop()) return collected;
    scroll_pass(desktop, clock, target, WheelDirection::up);
    const std::size_t fresh = merge_new_messages_front(collected, seen, read_pane(desktop, target));
    ++rewind_passes;
    progress("rewind", collected.size(), total);
    empty_in_a_row = fresh == 0 ? empty_in_a_row + 1 : 0;
    if (empty_in_a_row > EMPTY_REWIND_PASSES || reached() || rewind_passes >= REWIND_PASS_LIMIT) {
      break;
    }
  }
  if (reached()) return collected;

  const std::size_t empty_before_news_limit = rewind_passes + EXTRA_EMPTY_PLAY_PASSES;
  bool news_seen = false;
  std::size_t empty_before_news = 0;
  std::size_t empty_after_news = 0;
  for (std::size_t pass = 0; pass < PLAY_PASS_LIMIT; ++pass) {
    if (must_stop()) return collected;
    scroll_pass(desktop, clock, target, WheelDirection::down);
    std::size_t fresh = 0;
    for (Message& message : read_pane(desktop, target)) {
      if (!seen.insert(slack_dedupe_key(message)).second) continue;
      collected.push_back(std::move(message));
      ++fresh;
    }
    progress("play", collected.size(), total);
    if (fresh > 0) {
      news_seen = true;
      empty_after_news = 0;
    } else if (news_seen) {
      if (++empty_after_news >= EMPTY_PLAY_PASSES_AFTER_NEWS) break;
    } else if (++empty_before_news >= empty_before_news_limit) {
      break;
    }
    if (reached()) break;
  }
  return collected;
}

}  // namespace talvex
