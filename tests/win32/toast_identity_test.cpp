// The Start-menu shortcut that makes the toasts' identifier known to
// Windows: written where missing, never over a file that is there.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/windows/shell/toast_identity.hpp"
#include "support/temp_dir.hpp"

namespace talvex::platform::windows {
namespace {

TEST(ToastShortcut, PathIsTheNameInTheFolder) {
  EXPECT_EQ(toast_shortcut_path(L"C:\\Start\\Programs", L"Talvex"), L"C:\\Start\\Programs\\Talvex.lnk");
  EXPECT_EQ(toast_shortcut_path(L"C:\\Start\\Programs\\", L"Talvex"), L"C:\\Start\\Programs\\Talvex.lnk");
}

TEST(ToastShortcut, WrittenWhereMissingAndAnExistingFileKept) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  talvex::testing::TempDir dir;
  const std::filesystem::path made = dir.path() / "Talvex.lnk";
  wchar_t program[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  const Status written = ensure_toast_shortcut(made.wstring(), program, L"com.talvex.app");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(std::filesystem::exists(made));
  EXPECT_GT(std::filesystem::file_size(made), 0u);
  // Wine's shortcuts keep no properties, so the identifier written into it
  // cannot be read back here.

  const std::filesystem::path kept = dir.path() / "Kept.lnk";
  { std::ofstream(kept) << "someone else's"; }
  ASSERT_TRUE(ensure_toast_shortcut(kept.wstring(), program, L"com.talvex.app").ok());
  EXPECT_EQ(std::filesystem::file_size(kept), 14u);
  ::CoUninitialize();
}

}  // namespace
}  // namespace talvex::platform::windows
