// The system's own programs are named by their full path in the Windows
// folder, so starting one never searches the current folder or the path.
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "os/process.hpp"
#include "os/windows/os_error.hpp"

namespace talvex::os {
namespace {

TEST(SystemProgram, ExplorerIsTheOneInTheWindowsFolder) {
  wchar_t folder[MAX_PATH] = {};
  ASSERT_NE(::GetSystemWindowsDirectoryW(folder, MAX_PATH), 0u);
  Result<std::string> found = system_program("explorer");
  ASSERT_TRUE(found) << found.error();
  const std::filesystem::path path(windows_sys::to_wide(*found));
  EXPECT_EQ(path, std::filesystem::path(folder) / "explorer.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << *found;
}

}  // namespace
}  // namespace talvex::os
