#include "reminders/reminder_notify.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stop_token>

#include "platform/fake/clock.hpp"
#include "platform/fake/shell.hpp"
#include "reminders/action_items_file.hpp"
#include "shell/app_log.hpp"
#include "support/temp_dir.hpp"

namespace talvex {
namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using platform::Delivery;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr DayNumber TODAY = 739'685;  // 2026-03-10

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// ---- The decision ----

struct StepCase {
  const char* name;
  std::uint32_t seconds;
  ReminderTime time;
  std::optional<DayNumber> last;
  std::size_t due;
  NotifyStep step;
};

TEST(NotifyDecision, FollowsTheDailyTable) {
  const std::vector<StepCase> cases = {
      {"before the time sleeps to it", 9 * 3600, {17, 30}, std::nullopt, 2, NotifySleep{30'600}},
      {"a wake at noon sleeps the rest", 12 * 3600, {17, 30}, std::nullopt, 0, NotifySleep{19'800}},
      {"due at the time emits", 17 * 3600 + 1800, {17, 30}, TODAY - 1, 2, NotifyEmit{2}},
      {"within the reminder minute", 17 * 3600 + 1859, {17, 30}, std::nullopt, 1, NotifyEmit{1}},
      {"reminded today sleeps to midnight", 17 * 3600 + 1800, {17, 30}, TODAY, 2,
       NotifySleep{23'400}},
      {"reminded today wins over a later time", 18 * 3600, {20, 0}, TODAY, 2, NotifySleep{21'600}},
      {"nothing due looks again in a minute", 17 * 3600 + 1800, {17, 30}, std::nullopt, 0,
       NotifySleep{60}},
      {"nothing due just before midnight", 23 * 3600 + 59 * 60 + 30, {17, 30}, std::nullopt, 0,
       NotifySleep{30}},
      {"the last second of the day", 86'399, {0, 0}, std::nullopt, 0, NotifySleep{1}},
      {"a reminder at midnight is due at once", 0, {0, 0}, std::nullopt, 3, NotifyEmit{3}},
      {"an older reminded day does not count", 10 * 3600, {9, 0}, TODAY - 5, 1, NotifyEmit{1}},
  };
  for (const StepCase& c : cases) {
    EXPECT_EQ(decide_notify_step(TODAY, c.seconds, c.time, c.last, c.due), c.step) << c.name;
  }
}

// ---- reminder_notify.json ----

class NotifyStateFile : public ::testing::Test {
 protected:
  testing::TempDir root;
  platform::FakeShell shell;
  platform::AppHandle app{os::AppDirs::rooted_at(root.path()), shell};
  fs::path file = root.path() / "com.talvex.app" / "reminder_notify.json";
};

TEST_F(NotifyStateFile, SavesTheDayPrettyWithoutTemporaryLeftOver) {
  ASSERT_TRUE(save_last_fired_day(app, TODAY));
  EXPECT_EQ(slurp(file), "{\n  \"lastFiredDay\": 739685\n}");
  EXPECT_FALSE(fs::exists(file.parent_path() / "reminder_notify.json.tmp"));
  EXPECT_EQ(load_last_fired_day(app), TODAY);
}

TEST_F(NotifyStateFile, ReadsTheFormsItMayMeet) {
  const std::vector<std::pair<std::string, std::optional<DayNumber>>> cases = {
      {"{\"lastFiredDay\": 12}", 12},
      {"\xEF\xBB\xBF{\"lastFiredDay\": 12}", 12},  // a byte order mark from Notepad
      {"[12]  \n", 12},
      {"{\"other\": [1, {}], \"lastFiredDay\": 4294967295}", 4'294'967'295u},
      {"{\"lastFiredDay\": null}", std::nullopt},
      {"{}", std::nullopt},
      {"{\"lastFiredDay\": 1, \"lastFiredDay\": 2}", std::nullopt},
      {"{\"lastFiredDay\": 4294967296}", std::nullopt},
      {"{\"lastFiredDay\": -1}", std::nullopt},
      {"{\"lastFiredDay\": 1} x", std::nullopt},
      {"not json", std::nullopt},
      {"\xFF\xFE", std::nullopt},
  };
  for (const auto& [text, day] : cases) {
    put(file, text);
    EXPECT_EQ(load_last_fired_day(app), day) << text;
    EXPECT_EQ(slurp(file), text) << "left as it was";
  }
  fs::remove(file);
  EXPECT_EQ(load_last_fired_day(app), std::nullopt);
}

TEST_F(NotifyStateFile, SaveFailuresCarryTheirTexts) {
  platform::AppHandle unknown{os::AppDirs::unknown(), shell};
  EXPECT_EQ(save_last_fired_day(unknown, 1).error(), "no config dir: unknown path");
  EXPECT_EQ(load_last_fired_day(unknown), std::nullopt);

  put(root.path() / "com.talvex.app", "a file where the folder should be");
  Status saved = save_last_fired_day(app, 1);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error(), ::testing::StartsWith("create config dir: "));
}

// Bytes that are not UTF-8 count as no reminder, like any other damage,
// and are kept before the next save replaces them.
TEST_F(NotifyStateFile, ARecordThatIsNotTextIsKeptBeforeTheNextSave) {
  put(file, "{\"lastFiredDay\": \"\xe9\"}");
  EXPECT_EQ(load_last_fired_day(app), std::nullopt);
  ASSERT_TRUE(save_last_fired_day(app, TODAY));
  EXPECT_EQ(slurp(fs::path(file) += ".bak"), "{\"lastFiredDay\": \"\xe9\"}");
  EXPECT_EQ(load_last_fired_day(app), TODAY);
}

TEST(NotifyPayload, IsCompact) { EXPECT_EQ(reminder_count_payload(2), "{\"count\":2}"); }

// ---- The task on the virtual clock ----

ActionItem pending(std::uint64_t id) {
  ActionItem item;
  item.id = id;
  item.description = "send the report";
  item.source = "slack:general";
  item.detected_at = 1'773'100'000;
  return item;
}

// 2026-03-10 at the given local time (UTC here).
os::Clock::unix_time at(int hour, int minute, int second = 0) {
  return chr::sys_days(chr::year_month_day{chr::year(2026), chr::month(3), chr::day(10)}) +
         chr::hours(hour) + chr::minutes(minute) + chr::seconds(second);
}

class Notifier : public ::testing::Test {
 protected:
  void SetUp() override {
    install_app_logger();
    log_mark_ = LOG_SEQ.load();
  }

  void start_at(os::Clock::unix_time start, std::vector<ActionItem> items) {
    clock.emplace(start);
    store.emplace(std::move(items));
  }

  // Runs the task until `length` of virtual time has passed.
  void run_for(chr::seconds length) {
    std::stop_source stop;
    clock->schedule(clock->elapsed() + length, [&] { stop.request_stop(); });
    run_reminder_notifier({app, runtime, *store, *clock}, stop.get_token());
  }

  std::vector<Delivery> notified() const {
    std::vector<Delivery> out;
    for (const Delivery& d : shell.deliveries("main")) {
      if (d.event == REMINDER_NOTIFY_EVENT) out.push_back(d);
    }
    return out;
  }

  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const LogRecord& r : collect_log_records_after(log_mark_)) {
      if (r.target == REMINDER_NOTIFY_LOG_TARGET) out.push_back(r.level + " " + r.msg);
    }
    return out;
  }

  static Config reminders(bool enabled, std::string time = "17:30") {
    Config config;
    config.reminder = {enabled, std::move(time)};
    return config;
  }

  testing::TempDir root;
  platform::FakeShell shell;
  platform::AppHandle app{os::AppDirs::rooted_at(root.path()), shell};
  fs::path file = root.path() / "com.talvex.app" / "reminder_notify.json";
  ReminderRuntime runtime{reminders(true)};
  std::optional<platform::FakeClock> clock;
  std::optional<ActionItemStore> store;
  std::uint64_t log_mark_ = 0;
};

TEST_F(Notifier, RemindsOnceAtTheTimeAndRecordsTheDay) {
  start_at(at(17, 30), {pending(1), pending(2)});
  run_for(chr::hours(6));
  EXPECT_THAT(notified(), ElementsAre(Delivery{"reminder-notify", "{\"count\":2}"}));
  EXPECT_EQ(slurp(file), "{\n  \"lastFiredDay\": 739685\n}");
}

TEST_F(Notifier, SleepsToTheTimeInWaitsOfAtMostAMinute) {
  start_at(at(9, 0), {pending(1)});
  run_for(chr::seconds(30'600 - 1));
  EXPECT_THAT(notified(), IsEmpty());
  const std::vector<os::Clock::duration> waits = clock->waits();
  ASSERT_FALSE(waits.empty());
  EXPECT_TRUE(std::all_of(waits.begin(), waits.end(),
                          [](auto w) { return w <= chr::seconds(NOTIFY_RECHECK_SECONDS); }));
  run_for(chr::seconds(2));
  EXPECT_THAT(notified(), ElementsAre(Delivery{"reminder-notify", "{\"count\":1}"}));
}

TEST_F(Notifier, AWakeTakesANewTimeAtOnce) {
  start_at(at(9, 0), {pending(1)});
  clock->schedule(chr::hours(3), [&] {
    apply_reminder_config(runtime, reminders(true, "12:30"));
    wake_reminder_notifier(runtime);
  });
  run_for(chr::minutes(3 * 60 + 29));
  EXPECT_THAT(notified(), IsEmpty());
  run_for(chr::minutes(2));
  EXPECT_EQ(notified().size(), 1u);
}

TEST_F(Notifier, RemindedTodayStaysQuietAfterARestartOrANewTime) {
  start_at(at(18, 0), {pending(1)});
  ASSERT_TRUE(save_last_fired_day(app, TODAY));
  clock->schedule(chr::minutes(10), [&] {
    apply_reminder_config(runtime, reminders(true, "19:00"));
    wake_reminder_notifier(runtime);
  });
  run_for(chr::hours(5));
  EXPECT_THAT(notified(), IsEmpty());
}

TEST_F(Notifier, DisabledWaitsWithoutLimitAndEnablingWakesIt) {
  runtime.enabled = false;
  ActionItem stale = pending(2);
  stale.deferred_count = 3;
  start_at(at(18, 0), {pending(1), stale});
  clock->schedule(chr::hours(1), [&] {
    apply_reminder_config(runtime, reminders(true));
    wake_reminder_notifier(runtime);
  });
  run_for(chr::minutes(59));
  EXPECT_THAT(shell.deliveries("main"), IsEmpty()) << "no purge, no reminder";
  EXPECT_EQ(snapshot_action_items(*store).size(), 2u);
  run_for(chr::minutes(2));
  EXPECT_THAT(shell.deliveries("main"),
              ElementsAre(Delivery{"action-items-changed", "null"},
                          Delivery{"reminder-auto-dismissed", "{\"count\":1}"},
                          Delivery{"reminder-notify", "{\"count\":1}"}));
  EXPECT_THAT(snapshot_action_items(*store), ElementsAre(pending(1)));
}

TEST_F(Notifier, AFailedSaveNeitherRemindsAgainNorSpins) {
  start_at(at(17, 30), {pending(1)});
  // A file where the folder should be: every save fails.
  put(root.path() / "com.talvex.app", "x");
  run_for(chr::hours(6));
  EXPECT_EQ(notified().size(), 1u);
  const std::vector<std::string> logged = errors();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0], ::testing::StartsWith("ERROR [notify] persist failed: create config dir: "));
  const std::vector<os::Clock::duration> waits = clock->waits();
  EXPECT_LE(waits.size(), 6u * 60 + 1) << "a minute apart at most, never a tight loop";
  EXPECT_TRUE(std::none_of(waits.begin(), waits.end(),
                           [](auto w) { return w == os::Clock::duration::zero(); }));
}

TEST_F(Notifier, RemindsOnceWhileThePageIsNotReadyYet) {
  shell.set_page_ready("main", false);
  start_at(at(17, 45), {pending(1)});
  run_for(chr::minutes(5));
  EXPECT_THAT(shell.deliveries("main"), IsEmpty());
  EXPECT_EQ(load_last_fired_day(app), TODAY);
  EXPECT_EQ(shell.calls_of(platform::ShellOp::emit_all),
            std::vector<std::string>{"reminder-notify {\"count\":1}"});
  shell.set_page_ready("main", true);
  EXPECT_THAT(notified(), ElementsAre(Delivery{"reminder-notify", "{\"count\":1}"}));
}

TEST_F(Notifier, NothingDueLooksAgainEveryMinute) {
  start_at(at(17, 30), {});
  clock->schedule(chr::minutes(10) + chr::seconds(5), [&] {
    (void)add_action_item(*store, "call back", "zalo:Lan", "", "", 1'773'100'000);
  });
  run_for(chr::minutes(10) + chr::seconds(4));
  EXPECT_THAT(notified(), IsEmpty());
  EXPECT_FALSE(fs::exists(file));
  run_for(chr::seconds(61));
  EXPECT_EQ(notified().size(), 1u);
}

TEST(ReminderRuntimeSettings, AnInvalidTimeKeepsThePreviousOne) {
  Config config;
  config.reminder = {true, "25:99"};
  ReminderRuntime runtime(config);
  EXPECT_EQ(reminder_runtime_time(runtime), (ReminderTime{17, 30}));
  config.reminder = {false, "8:05"};
  apply_reminder_config(runtime, config);
  EXPECT_EQ(reminder_runtime_time(runtime), (ReminderTime{8, 5}));
  config.reminder = {true, "nope"};
  apply_reminder_config(runtime, config);
  EXPECT_TRUE(runtime.enabled.load());
  EXPECT_EQ(reminder_runtime_time(runtime), (ReminderTime{8, 5}));
  EXPECT_FALSE(runtime.wakeup.take()) << "applying gives no wake-up";
}

TEST(ReminderRuntimeSettings, TheSettingsSaveWakesOnlyOnAChange) {
  Config config;
  config.reminder = {true, "17:30"};
  ReminderRuntime runtime(config);
  config.reminder = {true, "17:30"};
  EXPECT_FALSE(apply_saved_reminder_config(runtime, config));
  config.reminder = {true, "bad"};
  EXPECT_FALSE(apply_saved_reminder_config(runtime, config)) << "the time in force is unchanged";
  EXPECT_FALSE(runtime.wakeup.take());
  for (ReminderConfig changed : {ReminderConfig{true, "17:31"}, ReminderConfig{true, "18:31"},
                                 ReminderConfig{false, "18:31"}}) {
    config.reminder = changed;
    EXPECT_TRUE(apply_saved_reminder_config(runtime, config)) << changed.time;
    EXPECT_TRUE(runtime.wakeup.take());
  }
}

TEST(LocalTime, DayAndSecondsFollowTheOffset) {
  platform::FakeClock clock(at(23, 30), 3600);
  EXPECT_EQ(local_day_and_seconds(clock), (DayAndSeconds{TODAY + 1, 30 * 60}));
  EXPECT_EQ(local_minute_of_day(clock), 30u);
}

}  // namespace
}  // namespace talvex
