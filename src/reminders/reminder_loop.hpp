#pragma once
// The reminder loop: once a second it looks which conversation is in front,
// captures one the user has stayed on for 5 s, refreshes it while they stay,
// and after every 300 s of active time runs the analysis pass. It pauses
// while reminders are off or the user is idle.
//
// `ReminderLoop` is the state machine: each tick is `on_tick(now, inputs)`,
// with everything it asks of the world in `LoopInputs`. `run` only waits for
// the ticks on the clock and wires the inputs to the real seams. While
// reminders are off every tick would be the same paused tick, so `run`
// sleeps until they are turned on and then goes on with the ticks' grid.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include "channels/chat_app.hpp"
#include "os/clock.hpp"
#include "platform/shell.hpp"
#include "reminders/action_items.hpp"
#include "reminders/conversation_capture.hpp"
#include "reminders/reminder_runtime.hpp"

namespace talvex {

inline constexpr auto REMINDER_TICK = std::chrono::seconds(1);
inline constexpr double TICK_DT_CAP_SECONDS = 2.0;
inline constexpr double DWELL_CAPTURE_SECONDS = 5.0;
inline constexpr double IDLE_PAUSE_SECONDS = 300.0;
inline constexpr double ANALYSIS_ACTIVE_SECONDS = 300.0;
inline constexpr std::uint32_t REFRESH_TICKS_SLOW = 30;
inline constexpr std::uint32_t REFRESH_TICKS_FAST = 10;

struct DwellTracker {
  std::optional<ConversationKey> key;
  double seconds = 0;
  bool fired = false;
  bool operator==(const DwellTracker&) const = default;
};

void update_dwell_tracker(DwellTracker& tracker, const std::optional<ConversationKey>& found,
                          double dt);

// Seconds since the last input from the platform's two 32-bit tick counts:
// the difference is taken modulo 2^32, so a wrap gives no negative value.
double idle_seconds_from_ticks(std::uint32_t now_tick, std::uint32_t last_input_tick);
// Idle at 300 s or more; a failed query (none) is not idle.
bool user_is_idle(std::optional<std::uint32_t> since_last_input_ms);

// The first instant of the grid start + k * period that is after `now`:
// ticks missed during a long tick are skipped, not made up.
os::Clock::time_point next_tick_after(os::Clock::time_point start,
                                            os::Clock::time_point now);

// What a tick asks of the world. Idleness is asked only while enabled.
struct LoopInputs {
  std::function<bool()> enabled;
  std::function<std::optional<std::uint32_t>()> since_last_input_ms;
  std::function<std::optional<ConversationKey>()> foreground;
  // Captures into the loop's buffer.
  std::function<void(const ConversationKey& key, CaptureReason reason, CaptureBuffer& buffer)>
      capture;
  std::function<bool(ChatApp app)> slow_refresh;
  std::function<void(CaptureBuffer& buffer)> analyse;
};

// How a tick went: active; paused because the user is idle; or off, paused
// because reminders are off.
enum class TickKind { active, paused, off };

class ReminderLoop {
 public:
  explicit ReminderLoop(os::Clock::time_point start) : last_tick_(start) {}

  TickKind on_tick(os::Clock::time_point now, const LoopInputs& inputs);
  // The ticks slept through after an off tick, the last of them at `last`.
  // Each would have been off too and changed only the time of the last tick
  // (the tracker is empty, the counter 0), so only that moves.
  void skip_off_ticks(os::Clock::time_point last);

  const DwellTracker& tracker() const { return tracker_; }
  std::uint32_t tick_counter() const { return tick_counter_; }
  double active_seconds() const { return active_seconds_; }
  const std::optional<ConversationKey>& refresh_target() const { return refresh_target_; }
  CaptureBuffer& buffer() { return buffer_; }

 private:
  os::Clock::time_point last_tick_;
  DwellTracker tracker_;
  std::uint32_t tick_counter_ = 0;
  double active_seconds_ = 0;
  std::optional<ConversationKey> refresh_target_;
  CaptureBuffer buffer_;
};

struct ReminderLoopContext {
  platform::AppHandle app;
  ReminderRuntime& runtime;
  ActionItemStore& store;
  os::Clock& clock;
  // Empty: the process's desktop, the channel reads, the analysis pass.
  std::function<std::optional<ConversationKey>()> foreground;
  CaptureSources capture_sources;
  std::optional<std::filesystem::path> debug_folder;
};

// The inputs of the program: the runtime's flag, the clock's last input,
// the foreground probe, the capture, the channels' refresh flag, the pass
// (which `stop` ends, its exchange in flight included).
LoopInputs reminder_loop_inputs(const ReminderLoopContext& context, std::stop_token stop = {});

// Ticks until `stop` is requested (at the program's end).
void run_reminder_loop(const ReminderLoopContext& context, std::stop_token stop = {});

}  // namespace talvex
