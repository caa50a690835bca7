#include "os/file_lock.hpp"

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/fifo.hpp"
#include "support/lock_waiters.hpp"
#include "support/temp_dir.hpp"

namespace talvex::os {
namespace {

namespace fs = std::filesystem;

// Two opens in one process behave like two processes: the second holder
// waits until the first lets go.
TEST(FileLock, ASecondHolderWaitsUntilTheFirstReleases) {
  if (!testing::lock_waiters_visible()) GTEST_SKIP() << "no /proc/locks here";
  testing::TempDir dir;
  fs::path lock_file = dir.path() / "data.json.lock";
  std::optional<FileLock> first;
  {
    Result<FileLock> had = FileLock::acquire(lock_file);
    ASSERT_TRUE(had.ok()) << had.error();
    first.emplace(std::move(had).value());
  }
  EXPECT_TRUE(fs::exists(lock_file));

  std::atomic<bool> second_had{false};
  std::thread second([&] {
    Result<FileLock> had = FileLock::acquire(lock_file);
    EXPECT_TRUE(had.ok());
    second_had = true;
  });
  EXPECT_TRUE(testing::wait_for_lock_waiter(lock_file, [&] { return second_had.load(); }));
  EXPECT_FALSE(second_had.load());

  // A moved lock is still held; destroying the last owner releases it.
  FileLock moved = std::move(*first);
  first.reset();
  EXPECT_FALSE(second_had.load());
  { FileLock gone = std::move(moved); }
  second.join();
  EXPECT_TRUE(second_had.load());
}

#ifndef _WIN32
// The signals of the calling thread: blocked and pending.
struct SignalState {
  sigset_t blocked;
  sigset_t pending;
};
SignalState signal_state() {
  SignalState state{};
  pthread_sigmask(SIG_BLOCK, nullptr, &state.blocked);
  sigpending(&state.pending);
  return state;
}
bool same_signals(const sigset_t& a, const sigset_t& b) {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&a, signal) != sigismember(&b, signal)) return false;
  }
  return true;
}
#endif

// Another instance that hangs with the lock must not hang this one: past
// the limit the wait gives up, and says that it did.
TEST(FileLock, AWaitWithALimitGivesUpOnAHolderThatKeepsIt) {
  testing::TempDir dir;
  fs::path lock_file = dir.path() / "data.json.lock";
  Result<FileLock> holder = FileLock::acquire(lock_file);
  ASSERT_TRUE(holder.ok()) << holder.error();
#ifndef _WIN32
  const SignalState before = signal_state();
#endif
  for (int round = 0; round < 3; ++round) {
    Result<FileLock, LockFailure> had =
        FileLock::acquire_within(lock_file, std::chrono::milliseconds(30));
    ASSERT_FALSE(had.ok());
    EXPECT_TRUE(had.error().timed_out);
    EXPECT_FALSE(had.error().reason.empty());
  }
#ifndef _WIN32
  // Nothing of the wait is left in the thread for later calls to meet.
  const SignalState after = signal_state();
  EXPECT_TRUE(same_signals(before.blocked, after.blocked));
  EXPECT_TRUE(same_signals(before.pending, after.pending));
#endif

  // Free again: had at once, and held against the next one.
  holder = fail(std::string("released"));
  Result<FileLock, LockFailure> had = FileLock::acquire_within(lock_file, std::chrono::seconds(5));
  ASSERT_TRUE(had.ok()) << had.error().reason;
  Result<FileLock, LockFailure> second =
      FileLock::acquire_within(lock_file, std::chrono::milliseconds(1));
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error().timed_out);
}

// Within the limit the wait is a real one: it blocks (the system lists it)
// and has the lock as soon as the holder lets go.
TEST(FileLock, AWaitWithALimitHasTheLockOnceTheHolderLetsGo) {
  if (!testing::lock_waiters_visible()) GTEST_SKIP() << "no /proc/locks here";
  testing::TempDir dir;
  fs::path lock_file = dir.path() / "data.json.lock";
  Result<FileLock> holder = FileLock::acquire(lock_file);
  ASSERT_TRUE(holder.ok());
  std::atomic<bool> second_had{false};
  std::thread second([&] {
    Result<FileLock, LockFailure> had =
        FileLock::acquire_within(lock_file, std::chrono::minutes(5));
    EXPECT_TRUE(had.ok());
    second_had = true;
  });
  EXPECT_TRUE(testing::wait_for_lock_waiter(lock_file, [&] { return second_had.load(); }));
  EXPECT_FALSE(second_had.load());
  holder = fail(std::string("released"));
  second.join();
  EXPECT_TRUE(second_had.load());
}

#ifndef _WIN32
// A FIFO at the lock file's name is opened without waiting and refused.
TEST(FileLock, ALockFileThatIsNoRegularFileIsRefused) {
  testing::TempDir dir;
  fs::path lock_file = dir.path() / "data.json.lock";
  ASSERT_TRUE(testing::make_fifo(lock_file));
  testing::FifoGuard guard(lock_file);
  Result<FileLock, LockFailure> had = FileLock::acquire_within(lock_file, std::chrono::seconds(1));
  ASSERT_FALSE(had.ok());
  EXPECT_FALSE(had.error().timed_out);
  EXPECT_EQ(had.error().reason, "not a regular file");
  Result<FileLock> waited = FileLock::acquire(lock_file);
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error(), "not a regular file");
  EXPECT_FALSE(guard.finish());
}
#endif

TEST(FileLock, AMissingFolderIsTheSystemsError) {
  testing::TempDir dir;
  Result<FileLock> had = FileLock::acquire(dir.path() / "none" / "data.json.lock");
  ASSERT_FALSE(had.ok());
  EXPECT_FALSE(had.error().empty());
  Result<FileLock, LockFailure> within =
      FileLock::acquire_within(dir.path() / "none" / "data.json.lock", std::chrono::seconds(1));
  ASSERT_FALSE(within.ok());
  EXPECT_FALSE(within.error().timed_out);
  EXPECT_FALSE(within.error().reason.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "none"));
}

}  // namespace
}  // namespace talvex::os
