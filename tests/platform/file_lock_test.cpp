#include "platform/file_lock.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/lock_waiters.hpp"
#include "support/temp_dir.hpp"

namespace talvex::platform {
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

TEST(FileLock, AMissingFolderIsTheSystemsError) {
  testing::TempDir dir;
  Result<FileLock> had = FileLock::acquire(dir.path() / "none" / "data.json.lock");
  ASSERT_FALSE(had.ok());
  EXPECT_FALSE(had.error().empty());
  EXPECT_FALSE(fs::exists(dir.path() / "none"));
}

}  // namespace
}  // namespace talvex::platform
