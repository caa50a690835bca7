#include "shell/app_log.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "platform/fake/clock.hpp"

namespace talvex {
namespace {

using namespace std::chrono;

system_clock::time_point at(sys_seconds whole, nanoseconds extra = {}) {
  return system_clock::time_point(duration_cast<system_clock::duration>(whole.time_since_epoch() + extra));
}

TEST(LogTimeStamp, ShowsTheFewestFractionDigitsAndTheOffset) {
  sys_seconds base = sys_days{year{2026} / 12 / 16} + hours{4} + minutes{5} + seconds{6};
  struct Case {
    nanoseconds extra;
    int offset;
    std::string_view ts;
  } cases[] = {
      {nanoseconds{0}, 0, "2026-12-16T04:05:06+00:00"},
      {milliseconds{120}, 0, "2026-12-16T04:05:06.120+00:00"},
      {microseconds{5}, 0, "2026-12-16T04:05:06.000005+00:00"},
      {nanoseconds{7}, 0, "2026-12-16T04:05:06.000000007+00:00"},
      {nanoseconds{0}, 7 * 3600, "2026-12-16T11:05:06+07:00"},
      {nanoseconds{0}, -(5 * 3600 + 30 * 60), "2026-12-15T22:35:06-05:30"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_rfc3339(at(base, c.extra), c.offset), c.ts);
}

TEST(LogBuffer, KeepsTheNewestRecordsUpToItsCapacity) {
  LogBuffer buffer;
  EXPECT_TRUE(buffer.all().empty());
  for (std::uint64_t seq = 1; seq <= 2001; ++seq) buffer.append(LogRecord{seq, "", "WARN", "t", "m"});
  std::vector<LogRecord> all = buffer.all();
  ASSERT_EQ(all.size(), 2000u);
  EXPECT_EQ(all.front().seq, 2u);
  EXPECT_EQ(all.back().seq, 2001u);
  EXPECT_EQ(buffer.after(0).size(), 2000u);
  EXPECT_TRUE(buffer.after(2001).empty());
  EXPECT_TRUE(buffer.after(5000).empty());
  buffer.clear();
  EXPECT_TRUE(buffer.all().empty());
}

TEST(LogBuffer, SelectsByNumberNotByArrival) {
  LogBuffer buffer(10);
  buffer.append(LogRecord{3, "", "WARN", "t", "late number, early arrival"});
  buffer.append(LogRecord{2, "", "WARN", "t", "early number, late arrival"});
  std::vector<LogRecord> after = buffer.after(2);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].seq, 3u);
}

TEST(LogRecordForms, JsonAndStandardErrorLine) {
  LogRecord r{7, "2026-12-16T04:05:06+00:00", "WARN", "talvex_lib::config", "two\nlines \"q\""};
  EXPECT_EQ(json::to_compact(serialize_log_record(r)),
            R"({"seq":7,"ts":"2026-12-16T04:05:06+00:00","level":"WARN","target":"talvex_lib::config","msg":"two\nlines \"q\""})");
  EXPECT_EQ(log_line(r), "2026-12-16T04:05:06+00:00 WARN talvex_lib::config: two\nlines \"q\"\n");
}

// The process takes one emitter; each test says what it does while it runs.
std::function<void(const LogRecord&)> stream_hook;

void set_test_emitter() {
  set_log_line_emitter([](const LogRecord& r) {
    if (stream_hook) stream_hook(r);
  });
}

void use_test_emitter() {
  set_test_emitter();
  install_app_logger();
}

// The process takes one emitter: put the hook in before any test runs the
// shell's setup, whose emitter would reach a shell that a test has ended.
class HookFirst : public ::testing::Environment {
 public:
  void SetUp() override { set_test_emitter(); }
};
[[maybe_unused]] ::testing::Environment* const hook_first =
    ::testing::AddGlobalTestEnvironment(new HookFirst);

class StreamHook {
 public:
  explicit StreamHook(std::function<void(const LogRecord&)> hook) {
    use_test_emitter();
    stream_hook = std::move(hook);
  }
  ~StreamHook() {
    LOG_STREAM_ENABLED = false;
    stream_hook = nullptr;
  }
};

// The process logger: numbered records above the maximum level never appear,
// the numbering survives a clear, and the stream seam sees each kept record.
TEST(AppLogger, NumbersKeptRecordsAndDropsThoseAboveWarn) {
  std::vector<std::uint64_t> streamed;
  StreamHook hook([&](const LogRecord& r) { streamed.push_back(r.seq); });
  EXPECT_EQ(log::max_level(), log::Level::Warn);

  clear_logs();
  std::uint64_t before = LOG_SEQ.load();
  log::warn("talvex_lib::test", "first {}", 1);
  log::info("talvex_lib::test", "dropped");
  log::debug("talvex_lib::test", "dropped");
  LOG_STREAM_ENABLED = true;
  log::error("talvex_lib::test", "second");
  LOG_STREAM_ENABLED = false;

  std::vector<LogRecord> all = collect_all_log_records();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].seq, before + 1);
  EXPECT_EQ(all[0].level, "WARN");
  EXPECT_EQ(all[0].target, "talvex_lib::test");
  EXPECT_EQ(all[0].msg, "first 1");
  EXPECT_EQ(all[1].seq, before + 2);
  EXPECT_EQ(all[1].level, "ERROR");
  EXPECT_EQ(streamed, std::vector<std::uint64_t>{before + 2});

  clear_logs();
  EXPECT_TRUE(collect_all_log_records().empty());
  log::warn("talvex_lib::test", "after clear");
  ASSERT_EQ(collect_all_log_records().size(), 1u);
  EXPECT_EQ(collect_all_log_records()[0].seq, before + 3);
  EXPECT_EQ(collect_log_records_after(before + 3).size(), 0u);
  clear_logs();
}

// Records are stamped with the process clock's calendar time, in its local
// offset.
TEST(AppLogger, StampsRecordsWithTheLocalTimeOfTheProcessClock) {
  StreamHook hook([](const LogRecord&) {});
  platform::FakeClock clock(sys_days{year{2026} / 12 / 16} + hours{23} + minutes{30}, 7 * 3600);
  os::ScopedProcessClock installed(clock);
  clock.advance(milliseconds{1500});
  clear_logs();
  log::warn("talvex_lib::test", "stamped");
  std::vector<LogRecord> all = collect_all_log_records();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].ts, "2026-12-17T06:30:01.500+07:00");
  clear_logs();
}

// The code that logged never sees a failed "log-line" emission.
TEST(AppLogger, AFailingEmissionStaysInsideTheLogger) {
  StreamHook hook([](const LogRecord&) { throw std::runtime_error("webview gone"); });
  clear_logs();
  LOG_STREAM_ENABLED = true;
  EXPECT_NO_THROW(log::warn("talvex_lib::test", "still logged"));
  LOG_STREAM_ENABLED = false;
  std::vector<LogRecord> all = collect_all_log_records();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].msg, "still logged");
  clear_logs();
}

}  // namespace
}  // namespace talvex
