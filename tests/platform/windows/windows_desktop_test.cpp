// The Win32 half of the Windows desktop that Wine runs: the clipboard and
// the window calls (a display is needed for the windows). UI Automation has
// no server under Wine; that half is only built.
#include <windows.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/windows/sys/os_error.hpp"
#include "platform/windows/uia_desktop.hpp"

namespace talvex::platform {
namespace {

std::u16string clipboard_text() {
  std::u16string text;
  if (!::OpenClipboard(nullptr)) return u"<clipboard not opened>";
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const char16_t*>(::GlobalLock(data))) {
      text = units;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

WindowHandle handle_of(HWND window) {
  return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

TEST(WindowsDesktop, ClipboardHoldsTheLastTextSet) {
  std::unique_ptr<Desktop> desktop = make_uia_desktop();
  for (const std::u16string& text : {std::u16string(u"Xin chào, 世界 👋"), std::u16string(u""),
                                     std::u16string(u"line one\r\nline two")}) {
    ASSERT_TRUE(desktop->set_clipboard_text(text));
    EXPECT_EQ(clipboard_text(), text);
  }
}

TEST(WindowsDesktop, CallsOnAHandleThatIsNoWindowFailWithTheSystemsText) {
  std::unique_ptr<Desktop> desktop = make_uia_desktop();
  const WindowHandle none = 0x1234;
  const std::string invalid = windows_sys::os_reason(ERROR_INVALID_WINDOW_HANDLE);
  ASSERT_FALSE(invalid.empty());
  EXPECT_EQ(desktop->window_text(none, 64).error(), invalid);
  EXPECT_EQ(desktop->window_rect(none).error(), invalid);
  EXPECT_EQ(desktop->window_process_id(none).error(), invalid);
  EXPECT_EQ(desktop->root_ancestor(none), std::nullopt);
}

// A top-level window of this process, with a child.
class TestWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = ::CreateWindowExW(0, L"STATIC", L"Talvex — cửa sổ", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                             50, 320, 240, nullptr, nullptr, nullptr, nullptr);
    if (top_ == nullptr) GTEST_FAIL() << "no window: is there a display?";
    child_ = ::CreateWindowExW(0, L"STATIC", L"child", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, top_,
                               nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    if (top_ != nullptr) ::DestroyWindow(top_);
  }
  HWND top_ = nullptr;
  HWND child_ = nullptr;
};

TEST_F(TestWindows, TitleRectProcessAndRoot) {
  std::unique_ptr<Desktop> desktop = make_uia_desktop();
  const WindowHandle top = handle_of(top_);
  EXPECT_EQ(*desktop->window_text(top, 64), u"Talvex — cửa sổ");
  // Cut to the capacity less the terminating zero.
  EXPECT_EQ(*desktop->window_text(top, 7), u"Talvex");
  EXPECT_EQ(*desktop->window_rect(top), (Rect{40, 50, 360, 290}));
  EXPECT_EQ(*desktop->window_process_id(top), ::GetCurrentProcessId());
  EXPECT_EQ(desktop->root_ancestor(handle_of(child_)), top);

  Result<Process> process = desktop->open_process(::GetCurrentProcessId());
  ASSERT_TRUE(process) << process.error();
  Result<std::u16string> image = desktop->process_image_path(*process, 1024);
  ASSERT_TRUE(image) << image.error();
  EXPECT_TRUE(image->ends_with(u".exe")) << windows_sys::from_wide(std::wstring(image->begin(), image->end()));
  // A buffer too small for the path is a failure, not a cut path.
  EXPECT_FALSE(desktop->process_image_path(*process, 4));
}

}  // namespace
}  // namespace talvex::platform
