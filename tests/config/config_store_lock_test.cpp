// The store under concurrent use: updates from two threads, another
// instance holding the file lock, and logging only once the lock is free.
#include "config_store_fixture.hpp"

#include <functional>
#include <thread>

#include "os/file_lock.hpp"
#include "support/lock_waiters.hpp"
#include "support/rendezvous.hpp"

namespace talvex::config_store_test {
namespace {

// ---- Concurrency ----

// Each round both threads update at once; both changes must be in the file.
TEST_F(ConfigStore, ConcurrentUpdatesLoseNothing) {
  constexpr int ROUNDS = 40;
  talvex::testing::Rendezvous sync(2);
  std::vector<std::string> lost;
  std::thread names([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      sync.arrive_and_wait();
      EXPECT_TRUE(set_config_whatsapp_self_name(app, fmt::format("name {}", i)).ok());
      sync.arrive_and_wait();
      sync.arrive_and_wait();  // the other thread checks the file
    }
  });
  for (int i = 0; i < ROUNDS; ++i) {
    sync.arrive_and_wait();
    EXPECT_TRUE(set_config_last_source(app, fmt::format("source {}", i)).ok());
    sync.arrive_and_wait();
    Config now = load_app_config(app);
    if (now.last_source != fmt::format("source {}", i) ||
        now.whatsapp_self_name != fmt::format("name {}", i)) {
      lost.push_back(fmt::format("round {}: {} / {}", i, now.last_source.value_or("-"),
                                 now.whatsapp_self_name.value_or("-")));
    }
    sync.arrive_and_wait();
  }
  names.join();
  EXPECT_THAT(lost, IsEmpty());
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));
}

TEST_F(ConfigStore, WarningsAreLoggedAfterTheLockIsReleased) {
  if (!probe_installed) GTEST_SKIP() << "another logger was installed first in this process";
  int before = records_logged_under_lock.load();
  put(file, R"({"theme": "Dark"})");
  EXPECT_EQ(load_app_config(app), default_config());  // corrupted
  put(file, R"({"theme": "Darker"})");
  EXPECT_TRUE(set_config_last_source(app, "slack").ok());  // corrupted, then backed up

  put(file, OLD_FILE);
  fs::create_directories(next_temporary() / "x");
  load_app_config(app);  // migration write fails

  EXPECT_EQ(warnings().size(), 3u);
  EXPECT_EQ(records_logged_under_lock.load(), before);
}

// Another running instance holds the lock beside config.json (the test
// stands in for it with an open of its own): every operation waits for it,
// then works on what that instance wrote.
TEST_F(ConfigStore, OperationsWaitForAnotherInstanceHoldingTheFileLock) {
  if (!testing::lock_waiters_visible()) GTEST_SKIP() << "no /proc/locks here";
  Config theirs = defaults_with([](Config& c) { c.model = "theirs"; });
  struct Case {
    std::string_view name;
    std::string_view before;  // the file before the other instance writes
    std::function<void(const platform::AppHandle&)> operation;
    Config after;  // the file afterwards
  } cases[] = {
      {"last source", R"({"model": "first", "version": 2})",
       [](const platform::AppHandle& a) { ASSERT_TRUE(set_config_last_source(a, "slack").ok()); },
       defaults_with([](Config& c) {
         c.model = "theirs";
         c.last_source = "slack";
       })},
      {"own name", R"({"model": "first", "version": 2})",
       [](const platform::AppHandle& a) {
         ASSERT_TRUE(set_config_whatsapp_self_name(a, "Anna").ok());
       },
       defaults_with([](Config& c) {
         c.model = "theirs";
         c.whatsapp_self_name = "Anna";
       })},
      // The save comes last, so its record is what stays.
      {"save", R"({"model": "first", "version": 2})",
       [](const platform::AppHandle& a) {
         ASSERT_TRUE(save_app_config(a, defaults_with([](Config& c) { c.model = "mine"; })).ok());
       },
       defaults_with([](Config& c) { c.model = "mine"; })},
      // The load reads what the other instance wrote, so it migrates nothing.
      {"load", OLD_FILE,
       [&](const platform::AppHandle& a) {
         EXPECT_EQ(config_to_file_form(load_app_config(a)), config_to_file_form(theirs));
       },
       theirs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(file, c.before);
    Result<os::FileLock> other = os::FileLock::acquire(stored_file_lock_path(file));
    ASSERT_TRUE(other.ok());

    std::atomic<bool> done{false};
    std::thread operation([&] {
      c.operation(app);
      done = true;
    });
    EXPECT_TRUE(testing::wait_for_lock_waiter(stored_file_lock_path(file),
                                              [&] { return done.load(); }));
    ASSERT_TRUE(write_config_file(file, theirs).ok());
    { os::FileLock released = std::move(other).value(); }
    operation.join();
    EXPECT_EQ(slurp(file), config_to_file_form(c.after));
  }
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));
}

// The lock only guards; an operation that cannot have it goes on without.
TEST_F(ConfigStore, ALockFileThatCannotBeOpenedFailsNothing) {
  fs::create_directories(stored_file_lock_path(file) / "occupied");
  put(file, OLD_FILE);
  EXPECT_EQ(load_app_config(app), old_file_migrated());
  EXPECT_TRUE(set_config_last_source(app, "slack").ok());
  EXPECT_TRUE(save_app_config(app, default_config()).ok());
  EXPECT_EQ(read_config_file(file), default_config());
}

}  // namespace
}  // namespace talvex::config_store_test
