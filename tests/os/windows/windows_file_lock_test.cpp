// The Windows file lock seen from another handle of the same file, as a
// second instance would see it: held while the lock lives, free after.
#include <windows.h>

#include <gtest/gtest.h>

#include "os/file_lock.hpp"
#include "support/temp_dir.hpp"

namespace talvex::os {
namespace {

// Tries the lock on a handle of its own without waiting.
bool free_for_another_handle(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED whole{};
  const bool had = ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                                MAXDWORD, &whole) != 0;
  ::CloseHandle(file);
  return had;
}

TEST(WindowsFileLock, HeldUntilReleasedAgainstEveryOtherHandle) {
  testing::TempDir dir;
  const std::filesystem::path path = dir.path() / u8"cấu hình.json.lock";
  {
    Result<FileLock> lock = FileLock::acquire(path);
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_FALSE(free_for_another_handle(path));
    // A move keeps the one lock.
    FileLock moved = std::move(lock).value();
    EXPECT_FALSE(free_for_another_handle(path));
  }
  EXPECT_TRUE(free_for_another_handle(path));
  // Taken again once free.
  Result<FileLock> again = FileLock::acquire(path);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(free_for_another_handle(path));
}

TEST(WindowsFileLock, AMissingFolderIsTheSystemsError) {
  testing::TempDir dir;
  Result<FileLock> lock = FileLock::acquire(dir.path() / "no" / "x.lock");
  ASSERT_FALSE(lock);
  EXPECT_FALSE(lock.error().empty());
}

}  // namespace
}  // namespace talvex::os
