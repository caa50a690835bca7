// The one-instance guard of the desktop shell, without X: two holders of the
// same lock file exclude each other at once, in one process as in two.
#include "platform/linux/gtk/instance_lock.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace talvex::platform::gtk {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(InstanceLock, ASecondHolderIsRefusedAtOnceUntilTheFirstLetsGo) {
  talvex::testing::TempDir dir;
  const fs::path path = instance_lock_path(dir.path() / "runtime", "com.talvex.app");
  EXPECT_EQ(path, dir.path() / "runtime" / "com.talvex.app.lock");

  Result<InstanceLock> first = InstanceLock::acquire(path, "Talvex");
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->held());
  // A private folder and file: nobody else can take or hold it.
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);

  Result<InstanceLock> second = InstanceLock::acquire(path, "Talvex");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Talvex is already running");

  first->release();
  EXPECT_FALSE(first->held());
  Result<InstanceLock> third = InstanceLock::acquire(path, "Talvex");
  ASSERT_TRUE(third) << third.error();
  // Moving the lock keeps it held.
  InstanceLock moved = std::move(*third);
  EXPECT_TRUE(moved.held());
  EXPECT_FALSE(InstanceLock::acquire(path, "Talvex"));
}

TEST(InstanceLock, NeverTakesALinkInItsPlace) {
  talvex::testing::TempDir dir;
  const fs::path target = dir.path() / "elsewhere";
  const fs::path path = instance_lock_path(dir.path(), "com.talvex.app");
  fs::create_symlink(target, path);
  Result<InstanceLock> lock = InstanceLock::acquire(path, "Talvex");
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().starts_with(path.string() + ": ")) << lock.error();
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace talvex::platform::gtk
