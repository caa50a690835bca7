#include "reminders/reminder_loop.hpp"

#include <algorithm>

#include "channels/registry.hpp"
#include "reminders/analysis_pass.hpp"

namespace talvex {

namespace chr = std::chrono;

void update_dwell_tracker(DwellTracker& tracker, const std::optional<ConversationKey>& found,
                          double dt) {
  if (!found) {
    tracker = {};
  } else if (tracker.key == found) {
    tracker.seconds += dt;
  } else {
    tracker = {found, 0, false};
  }
}

double idle_seconds_from_ticks(std::uint32_t now_tick, std::uint32_t last_input_tick) {
  return static_cast<std::uint32_t>(now_tick - last_input_tick) / 1000.0;
}

bool user_is_idle(std::optional<std::uint32_t> since_last_input_ms) {
  return since_last_input_ms && *since_last_input_ms / 1000.0 >= IDLE_PAUSE_SECONDS;
}

os::Clock::time_point next_tick_after(os::Clock::time_point start,
                                            os::Clock::time_point now) {
  if (now < start) return start;
  const auto periods = (now - start) / REMINDER_TICK + 1;
  return start + periods * chr::duration_cast<os::Clock::duration>(REMINDER_TICK);
}

TickKind ReminderLoop::on_tick(os::Clock::time_point now, const LoopInputs& inputs) {
  const double dt =
      std::min(chr::duration<double>(now - last_tick_).count(), TICK_DT_CAP_SECONDS);
  last_tick_ = now;

  const bool off = !inputs.enabled();
  if (off || user_is_idle(inputs.since_last_input_ms())) {
    update_dwell_tracker(tracker_, std::nullopt, dt);
    tick_counter_ = 0;
    return off ? TickKind::off : TickKind::paused;
  }

  update_dwell_tracker(tracker_, inputs.foreground(), dt);
  if (tracker_.key && !tracker_.fired && tracker_.seconds >= DWELL_CAPTURE_SECONDS) {
    tracker_.fired = true;
    const ConversationKey key = *tracker_.key;
    inputs.capture(key, CaptureReason::edge, buffer_);
    tick_counter_ = 1;
  } else {
    ++tick_counter_;
  }

  active_seconds_ += dt;

  std::uint32_t limit = REFRESH_TICKS_SLOW;
  if (tracker_.key && tracker_.seconds >= DWELL_CAPTURE_SECONDS) {
    refresh_target_ = tracker_.key;
    limit = inputs.slow_refresh(tracker_.key->app) ? REFRESH_TICKS_SLOW : REFRESH_TICKS_FAST;
  } else {
    refresh_target_.reset();
  }
  if (tick_counter_ >= limit) {
    tick_counter_ = 0;
    if (refresh_target_) {
      const ConversationKey target = *refresh_target_;
      inputs.capture(target, CaptureReason::refresh, buffer_);
    }
  }

  if (active_seconds_ >= ANALYSIS_ACTIVE_SECONDS) {
    active_seconds_ = 0;
    inputs.analyse(buffer_);
  }
  return TickKind::active;
}

void ReminderLoop::skip_off_ticks(os::Clock::time_point last) {
  last_tick_ = std::max(last_tick_, last);
}

LoopInputs reminder_loop_inputs(const ReminderLoopContext& context, std::stop_token stop) {
  LoopInputs inputs;
  inputs.enabled = [&runtime = context.runtime] { return runtime.enabled.load(); };
  inputs.since_last_input_ms = [&clock = context.clock] { return clock.since_last_input_ms(); };
  inputs.foreground = context.foreground ? context.foreground : [] {
    return detect_foreground_conversation();
  };
  inputs.capture = [&context](const ConversationKey& key, CaptureReason reason,
                              CaptureBuffer& buffer) {
    capture_conversation(key, reason, buffer, context.clock, context.capture_sources);
  };
  inputs.slow_refresh = [](ChatApp app) { return channel_for_app(app).info().slowRefresh; };
  inputs.analyse = [&context, stop](CaptureBuffer& buffer) {
    (void)run_analysis_pass({.app = context.app,
                             .store = context.store,
                             .buffer = buffer,
                             .clock = context.clock,
                             .debug_folder = context.debug_folder,
                             .limit = DETECT_CALL_LIMIT,
                             .stop = stop});
  };
  return inputs;
}

void run_reminder_loop(const ReminderLoopContext& context, std::stop_token stop) {
  os::Clock& clock = context.clock;
  const LoopInputs inputs = reminder_loop_inputs(context, stop);
  const os::Clock::time_point start = clock.now();
  ReminderLoop loop(start);
  // The first tick comes at once.
  os::Clock::time_point next = start;
  for (;;) {
    if (clock.wait_until(next, nullptr, stop) == os::WaitEnd::stopped) return;
    // The tick reads the flag itself, so a turn-on signalled before it is
    // spent; one signalled after it ends the sleep below at once.
    (void)context.runtime.loop_wakeup.take();
    const os::Clock::time_point now = clock.now();
    if (loop.on_tick(now, inputs) == TickKind::off) {
      // A wait without deadline ends otherwise only on a stop (or on a
      // virtual clock with nothing left to happen).
      if (wait_reminders_turned_on(context.runtime, clock, stop) != os::WaitEnd::woken) {
        return;
      }
      // The next tick falls on the grid after this one, at once when the
      // turn-on lands on it, as if the loop had ticked through.
      next = next_tick_after(start, std::max(now, clock.now() - os::Clock::duration(1)));
      loop.skip_off_ticks(next - REMINDER_TICK);
      continue;
    }
    next = next_tick_after(start, std::max(now, clock.now()));
  }
}

}  // namespace talvex
