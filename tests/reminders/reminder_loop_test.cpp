#include "reminders/reminder_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/fake/clock.hpp"
#include "support/printers.hpp"

namespace talvex {
namespace {

namespace chr = std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using TimePoint = os::Clock::time_point;

// The world of the ticks, scripted: what is in front at each second, whether
// reminders are on, how long since the last input; what the loop did.
struct World {
  bool enabled = true;
  std::optional<std::uint32_t> idle_ms = 0;
  std::function<std::optional<ConversationKey>(int second)> front = [](int) {
    return std::nullopt;
  };
  int second = 0;
  int idle_queries = 0;
  int probes = 0;
  std::vector<std::string> captures;  // "second reason"
  std::vector<int> passes;

  LoopInputs inputs() {
    LoopInputs in;
    in.enabled = [this] { return enabled; };
    in.since_last_input_ms = [this] {
      ++idle_queries;
      return idle_ms;
    };
    in.foreground = [this] {
      ++probes;
      return front(second);
    };
    in.capture = [this](const ConversationKey&, CaptureReason reason, CaptureBuffer&) {
      captures.push_back(std::to_string(second) +
                         (reason == CaptureReason::edge ? " edge" : " refresh"));
    };
    in.slow_refresh = [](ChatApp app) { return app != ChatApp::whatsapp; };
    in.analyse = [this](CaptureBuffer&) { passes.push_back(second); };
    return in;
  }
};

const TimePoint START{};

// Ticks once a second from 0 to `last`, inclusive.
void tick_through(ReminderLoop& loop, World& world, int last) {
  const LoopInputs in = world.inputs();
  for (; world.second <= last; ++world.second) {
    loop.on_tick(START + chr::seconds(world.second), in);
  }
}

std::function<std::optional<ConversationKey>(int)> always(ChatApp app, std::string label) {
  return [=](int) { return ConversationKey{label, app}; };
}

TEST(ReminderLoopTimings, CaptureAndRefreshPerApp) {
  struct Case {
    ChatApp app;
    std::vector<std::string> captures;
  };
  const std::vector<Case> cases = {
      {ChatApp::whatsapp, {"5 edge", "14 refresh", "24 refresh", "34 refresh", "44 refresh",
                           "54 refresh", "64 refresh"}},
      {ChatApp::slack, {"5 edge", "34 refresh", "64 refresh"}},
      {ChatApp::zalo, {"5 edge", "34 refresh", "64 refresh"}},
  };
  for (const Case& c : cases) {
    World world;
    world.front = always(c.app, "Lan");
    ReminderLoop loop(START);
    tick_through(loop, world, 65);
    EXPECT_EQ(world.captures, c.captures) << static_cast<int>(c.app);
  }
}

TEST(ReminderLoopTimings, SwitchingFasterThanFiveSecondsCapturesNothing) {
  World world;
  world.front = [](int s) { return ConversationKey{s / 4 % 2 ? "A" : "B", ChatApp::slack}; };
  ReminderLoop loop(START);
  tick_through(loop, world, 120);
  EXPECT_THAT(world.captures, IsEmpty());
  EXPECT_LE(loop.tick_counter(), 30u) << "returns to 0 each time it reaches 30";
}

TEST(ReminderLoopTimings, AnalysesAfterEveryFiveMinutesOfActiveTime) {
  World world;
  ReminderLoop loop(START);
  tick_through(loop, world, 601);
  EXPECT_THAT(world.passes, ElementsAre(300, 600));
}

TEST(ReminderLoopTimings, LongTicksCountAtMostTwoSeconds) {
  World world;
  ReminderLoop loop(START);
  const LoopInputs in = world.inputs();
  loop.on_tick(START, in);
  loop.on_tick(START + chr::seconds(40), in);  // a long capture or pass
  EXPECT_DOUBLE_EQ(loop.active_seconds(), 2.0);
}

TEST(ReminderLoopPause, DisabledFreezesActiveTimeAndAsksNothing) {
  World world;
  world.front = always(ChatApp::slack, "general");
  ReminderLoop loop(START);
  tick_through(loop, world, 9);
  const double active = loop.active_seconds();
  world.enabled = false;
  world.idle_queries = world.probes = 0;
  tick_through(loop, world, 400);
  EXPECT_EQ(world.idle_queries, 0);
  EXPECT_EQ(world.probes, 0);
  EXPECT_THAT(world.passes, IsEmpty());
  EXPECT_DOUBLE_EQ(loop.active_seconds(), active);
  EXPECT_EQ(loop.tracker(), DwellTracker{});
  world.enabled = true;
  tick_through(loop, world, 406);
  EXPECT_EQ(world.captures.back(), "406 edge") << "a new edge capture 5 s after the pause";
}

TEST(ReminderLoopPause, IdleFromThreeHundredSecondsAndAFailedQueryIsNot) {
  EXPECT_FALSE(user_is_idle(299'999));
  EXPECT_TRUE(user_is_idle(300'000));
  EXPECT_FALSE(user_is_idle(std::nullopt));

  World world;
  world.front = always(ChatApp::zalo, "Lan");
  world.idle_ms = 300'000;
  ReminderLoop loop(START);
  tick_through(loop, world, 20);
  EXPECT_EQ(world.probes, 0);
  EXPECT_THAT(world.captures, IsEmpty());
  world.idle_ms = std::nullopt;
  tick_through(loop, world, 26);
  EXPECT_THAT(world.captures, ElementsAre("26 edge"));
}

TEST(ReminderLoopPause, TheTickCountWrapGivesNoNegativeIdleTime) {
  EXPECT_DOUBLE_EQ(idle_seconds_from_ticks(5'000, 0xFFFF'FFFFu - 999), 6.0);
  EXPECT_DOUBLE_EQ(idle_seconds_from_ticks(10'000, 4'000), 6.0);
  EXPECT_DOUBLE_EQ(idle_seconds_from_ticks(0, 0), 0.0);
}

TEST(ReminderLoopTracker, SameConversationCountsOthersRestart) {
  DwellTracker t;
  const ConversationKey a{"Lan", ChatApp::zalo};
  update_dwell_tracker(t, a, 1.0);
  EXPECT_EQ(t, (DwellTracker{a, 0, false}));
  update_dwell_tracker(t, a, 1.5);
  t.fired = true;
  EXPECT_DOUBLE_EQ(t.seconds, 1.5);
  update_dwell_tracker(t, ConversationKey{"Lan", ChatApp::slack}, 1.0);
  EXPECT_EQ(t, (DwellTracker{ConversationKey{"Lan", ChatApp::slack}, 0, false}));
  update_dwell_tracker(t, std::nullopt, 1.0);
  EXPECT_EQ(t, DwellTracker{});
}

TEST(ReminderLoopTicks, MissedTicksAreSkipped) {
  const TimePoint start = START + chr::milliseconds(250);
  EXPECT_EQ(next_tick_after(start, start), start + chr::seconds(1));
  EXPECT_EQ(next_tick_after(start, start + chr::milliseconds(3'600)), start + chr::seconds(4));
  EXPECT_EQ(next_tick_after(start, start + chr::seconds(2)), start + chr::seconds(3));
}

}  // namespace
}  // namespace talvex
