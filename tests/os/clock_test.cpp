#include "os/clock.hpp"

#include <chrono>
#include <stop_token>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/clock.hpp"

namespace talvex {
namespace {

using namespace std::chrono_literals;
using os::Clock;
using platform::FakeClock;
using os::WaitEnd;
using os::WakeSignal;

Clock::time_point at(Clock::duration since_start) { return Clock::time_point{} + since_start; }

TEST(FakeClockTest, AWaitRunsToItsDeadlineUnlessAPermitOrAStopEndsItFirst) {
  FakeClock clock;
  WakeSignal wake;
  std::stop_source stop;

  EXPECT_EQ(clock.wait_until(at(1s), &wake, stop.get_token()), WaitEnd::deadline);
  EXPECT_EQ(clock.elapsed(), 1s);

  // A permit that is already there ends the wait at once, and is used up.
  wake.notify();
  wake.notify();
  EXPECT_EQ(clock.wait_until(at(2s), &wake, stop.get_token()), WaitEnd::woken);
  EXPECT_EQ(clock.elapsed(), 1s);
  EXPECT_EQ(clock.wait_until(at(2s), &wake, stop.get_token()), WaitEnd::deadline);
  EXPECT_EQ(clock.elapsed(), 2s);

  // A notify scheduled inside the wait ends it at that instant.
  clock.schedule(2500ms, [&] { wake.notify(); });
  EXPECT_EQ(clock.wait_until(at(10s), &wake, stop.get_token()), WaitEnd::woken);
  EXPECT_EQ(clock.elapsed(), 2500ms);

  // So does a stop; a stop wins over a permit.
  clock.schedule(3s, [&] {
    wake.notify();
    stop.request_stop();
  });
  EXPECT_EQ(clock.wait_until(at(10s), &wake, stop.get_token()), WaitEnd::stopped);
  EXPECT_EQ(clock.elapsed(), 3s);
  EXPECT_EQ(clock.wait_until(at(10s), nullptr, stop.get_token()), WaitEnd::stopped);
  EXPECT_EQ(clock.elapsed(), 3s);

  // A deadline already past returns without moving time.
  EXPECT_EQ(clock.wait_until(at(1s), nullptr, {}), WaitEnd::deadline);
  EXPECT_EQ(clock.elapsed(), 3s);
  EXPECT_EQ(clock.waits(), (std::vector<Clock::duration>{1s, 1s, 1s, 8s, 7500ms, 7s, 0s}));
}

TEST(FakeClockTest, ScheduledActionsRunInTimeOrderAsTimePasses) {
  FakeClock clock;
  std::vector<int> ran;
  clock.schedule(300ms, [&] { ran.push_back(3); });
  clock.schedule(100ms, [&] { ran.push_back(1); });
  clock.schedule(100ms, [&] {
    ran.push_back(2);
    // An action may use the clock and schedule more.
    clock.schedule(clock.elapsed() + 50ms, [&] { ran.push_back(15); });
  });
  clock.advance(99ms);
  EXPECT_TRUE(ran.empty());
  clock.sleep_for(1ms);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  clock.advance(1s);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 15, 3}));
  EXPECT_EQ(clock.now(), at(1100ms));
}

TEST(FakeClockTest, CalendarTimeFollowsVirtualTimeWithAFixedOffset) {
  using namespace std::chrono;
  const sys_seconds start = sys_days{year{2026} / 3 / 9} + hours{23} + minutes{59} + seconds{30};
  FakeClock clock(start, 7 * 3600);
  clock.advance(45s);
  EXPECT_EQ(clock.unix_now(), start + 45s);
  os::LocalTime local = clock.local_time(clock.unix_now());
  EXPECT_EQ(local.utc_offset_seconds, 7 * 3600);
  // 00:00:15 UTC on the 10th is 07:00:15 there.
  EXPECT_EQ(local.wall, local_days{year{2026} / 3 / 10} + hours{7} + seconds{15});
}

TEST(FakeClockTest, TheLastInputAgeCountsFromTheLastTouchAndWrapsAt32Bits) {
  FakeClock clock;
  clock.advance(1500ms);
  EXPECT_EQ(clock.since_last_input_ms(), 1500u);
  clock.touch_input();
  clock.advance(250ms);
  EXPECT_EQ(clock.since_last_input_ms(), 250u);
  clock.set_input_query_fails(true);
  EXPECT_EQ(clock.since_last_input_ms(), std::nullopt);
  clock.set_input_query_fails(false);
  // Windows' tick counts wrap after 2^32 ms (about 49.7 days).
  clock.advance(std::chrono::milliseconds(std::int64_t{1} << 32));
  EXPECT_EQ(clock.since_last_input_ms(), 250u);
}

TEST(SystemClockTest, WaitsEndOnAPermitOrAStopThatIsAlreadyThere) {
  Clock& clock = os::default_clock();
  WakeSignal wake;
  wake.notify();
  // Far deadlines: only the permit or the stop can end these waits.
  EXPECT_EQ(clock.wait_until(clock.now() + 1h, &wake, {}), WaitEnd::woken);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(clock.wait_until(clock.now() + 1h, &wake, stop.get_token()), WaitEnd::stopped);
  EXPECT_EQ(clock.wait_until(clock.now() + 1h, nullptr, stop.get_token()), WaitEnd::stopped);
  EXPECT_EQ(clock.wait_until(clock.now() - 1s, &wake, {}), WaitEnd::deadline);
}

TEST(SystemClockTest, TheWallClockIsTheUnixTimeMovedByTheOffset) {
  using namespace std::chrono;
  Clock& clock = os::default_clock();
  const Clock::unix_time now = clock.unix_now();
  os::LocalTime local = clock.local_time(now);
  EXPECT_EQ(local.wall.time_since_epoch(),
            floor<seconds>(now).time_since_epoch() + seconds(local.utc_offset_seconds));
  EXPECT_LE(std::abs(local.utc_offset_seconds), 14 * 3600);
}

TEST(ProcessClockTest, AnInstalledClockStandsInForItsScope) {
  FakeClock outer;
  FakeClock inner;
  Clock* const before = &os::process_clock();
  EXPECT_EQ(before, &os::default_clock());
  {
    os::ScopedProcessClock a(outer);
    EXPECT_EQ(&os::process_clock(), &outer);
    {
      os::ScopedProcessClock b(inner);
      EXPECT_EQ(&os::process_clock(), &inner);
    }
    EXPECT_EQ(&os::process_clock(), &outer);
  }
  EXPECT_EQ(&os::process_clock(), before);
}

}  // namespace
}  // namespace talvex
