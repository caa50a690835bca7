#pragma once
// Collecting a whole Slack thread by scrolling its pane with the mouse
// wheel: upwards to the oldest message ("rewind"), then downwards to the
// newest ("play"), re-reading the pane after every pass and merging what it
// shows without duplicates. Every wait is on the clock handed in.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "channels/chat_records.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

struct ThreadScrollTarget {
  platform::Automation automation;
  platform::Walker walker;  // control view
  platform::Element pane;   // the live thread pane
  platform::Point centre;   // of the pane, in screen pixels
  // The Slack window; wheel input is sent only while the window under the
  // pane's centre belongs to it.
  platform::WindowHandle slack_window = 0;
};

enum class WheelDirection { up, down };

// Puts the cursor on the pane's centre and sends one notch; false when
// either failed.
bool wheel_at(platform::Desktop& desktop, const ThreadScrollTarget& target,
              WheelDirection direction);

// The window at the pane's centre has the Slack window as its root
// ancestor. Otherwise the wheel would scroll whatever lies there (a popup,
// another app) for every remaining pass.
bool wheel_reaches_slack(platform::Desktop& desktop, const ThreadScrollTarget& target);

// Remembers the cursor and puts it back when it goes; a failed restore is
// logged and changes nothing else.
class CursorGuard {
 public:
  explicit CursorGuard(platform::Desktop& desktop);
  ~CursorGuard();
  CursorGuard(const CursorGuard&) = delete;
  CursorGuard& operator=(const CursorGuard&) = delete;

  const std::optional<platform::Point>& saved() const { return saved_; }

 private:
  platform::Desktop& desktop_;
  std::optional<platform::Point> saved_;
};

// Keys that tell messages apart across passes. The text key is the text's
// first 40 characters with white space collapsed; it is joined with the
// time key (the time label before its first ".") so that two equal short
// replies ("ok") at different times both count. A message without text has
// the time key alone.
std::string slack_dedupe_key(const Message& message);

using SeenKeys = std::unordered_set<std::string>;

// The pass's messages with keys not seen yet, in their order, go before all
// collected ones; the result is how many.
std::size_t merge_new_messages_front(std::vector<Message>& collected, SeenKeys& seen,
                                     const std::vector<Message>& pass);

using ScrollProgress =
    std::function<void(std::string_view phase, std::uint64_t read, std::optional<std::uint64_t> total)>;
using CancelTest = std::function<bool()>;

inline constexpr std::size_t NOTCHES_PER_PASS = 5;
inline constexpr std::size_t REWIND_PASS_LIMIT = 100;
inline constexpr std::size_t PLAY_PASS_LIMIT = 300;

// The thread as collected, oldest first. `total` is the thread's reply
// count; the pane also shows the parent message, so the thread is complete
// at one message more.
std::vector<Message> scroll_collect_thread(platform::Desktop& desktop, os::Clock& clock,
                                           const ThreadScrollTarget& target,
                                           std::optional<std::uint64_t> total,
                                           const ScrollProgress& progress,
                                           const CancelTest& cancelled);

}  // namespace talvex
