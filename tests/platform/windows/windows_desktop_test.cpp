// The Win32 half of the Windows desktop: window, process, cursor and
// clipboard calls, on windows of the test's own (Wine runs them on an X
// server; without one those cases skip with the reason). UI Automation has
// no server under Wine; that half is only built.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "os/windows/os_error.hpp"
#include "platform/windows/uia_desktop.hpp"
#include "support/wine_desktop.hpp"

namespace talvex::platform {
namespace {

WindowHandle handle_of(HWND window) {
  return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

std::u16string u16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// What the clipboard holds as CF_UNICODETEXT, read the standard way.
std::optional<std::u16string> clipboard_text() {
  if (!::OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::u16string> text;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const char16_t*>(::GlobalLock(data))) {
      text = std::u16string(chars);
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

// A top-level window with a child, as a chat app's would be.
class OwnWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* reason = talvex::testing::no_x_server_reason()) GTEST_SKIP() << "no X server for Wine here: " << reason;
    if (std::optional<std::string> refused = talvex::testing::desktop_refusal()) FAIL() << *refused;
    WNDCLASSW type{};
    type.lpfnWndProc = ::DefWindowProcW;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = L"TalvexTestWindow";
    ::RegisterClassW(&type);  // a second registration fails harmlessly
    top = ::CreateWindowExW(0, L"TalvexTestWindow", TITLE, WS_OVERLAPPEDWINDOW, 120, 80, 400, 300,
                            nullptr, nullptr, type.hInstance, nullptr);
    ASSERT_NE(top, nullptr) << os::windows_sys::os_reason(::GetLastError());
    child = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top, nullptr,
                              type.hInstance, nullptr);
    ASSERT_NE(child, nullptr) << os::windows_sys::os_reason(::GetLastError());
    // Shown without taking the foreground: these cases need none, and the
    // Win32 shell's suite, run beside this one on the same desktop, types
    // keys into the foreground window.
    ::ShowWindow(top, SW_SHOWNOACTIVATE);
  }
  void TearDown() override {
    if (top != nullptr) ::DestroyWindow(top);
  }

  static constexpr const wchar_t* TITLE = L"Slack — équipe ✓";
  std::unique_ptr<Desktop> desktop = make_uia_desktop();
  HWND top = nullptr;
  HWND child = nullptr;
};

TEST(WindowsDesktop, CallsOnAHandleThatIsNoWindowFailWithTheSystemsText) {
  std::unique_ptr<Desktop> desktop = make_uia_desktop();
  const WindowHandle none = 0x1234;
  const std::string invalid = os::windows_sys::os_reason(ERROR_INVALID_WINDOW_HANDLE);
  ASSERT_FALSE(invalid.empty());
  EXPECT_EQ(desktop->window_text(none, 64).error(), invalid);
  EXPECT_EQ(desktop->window_rect(none).error(), invalid);
  EXPECT_EQ(desktop->window_process_id(none).error(), invalid);
  EXPECT_EQ(desktop->root_ancestor(none), std::nullopt);
}

TEST_F(OwnWindow, TitleRectProcessAndAncestor) {
  Result<std::u16string> title = desktop->window_text(handle_of(top), 64);
  ASSERT_TRUE(title) << title.error();
  EXPECT_EQ(*title, u16(TITLE));
  // The capacity counts the terminating zero, as the system's does.
  EXPECT_EQ(desktop->window_text(handle_of(top), 6).value(), u"Slack");
  EXPECT_EQ(desktop->window_text(handle_of(child), 64).value(), u"");  // empty, not a failure
  EXPECT_EQ(desktop->window_text(handle_of(top), 0).value(), u"");

  RECT expected{};
  ASSERT_TRUE(::GetWindowRect(top, &expected));
  Result<Rect> rect = desktop->window_rect(handle_of(top));
  ASSERT_TRUE(rect) << rect.error();
  EXPECT_EQ(*rect, (Rect{expected.left, expected.top, expected.right, expected.bottom}));
  EXPECT_EQ(rect->right - rect->left, 400);

  EXPECT_EQ(desktop->root_ancestor(handle_of(child)), handle_of(top));
  EXPECT_EQ(desktop->root_ancestor(handle_of(top)), handle_of(top));

  Result<std::uint32_t> pid = desktop->window_process_id(handle_of(top));
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_EQ(*pid, ::GetCurrentProcessId());
  Result<Process> process = desktop->open_process(*pid);
  ASSERT_TRUE(process) << process.error();
  Result<std::u16string> image = desktop->process_image_path(*process, 1024);
  ASSERT_TRUE(image) << image.error();
  EXPECT_TRUE(image->ends_with(u"\\talvex_tests.exe")) << std::string(image->begin(), image->end());
  // A path longer than the room given fails with the system's reason.
  EXPECT_EQ(desktop->process_image_path(*process, 4).error(),
            os::windows_sys::os_reason(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(OwnWindow, CursorGoesWhereItIsSent) {
  ASSERT_TRUE(desktop->set_cursor_pos(Point{200, 150}).ok());
  Result<Point> at = desktop->cursor_pos();
  ASSERT_TRUE(at) << at.error();
  EXPECT_EQ(*at, (Point{200, 150}));
}

TEST_F(OwnWindow, ClipboardHoldsTheTextSetLast) {
  for (const std::u16string& text : {std::u16string(u"Xin chào 👋\r\nline two"), std::u16string()}) {
    Status set = desktop->set_clipboard_text(text);
    ASSERT_TRUE(set.ok()) << set.error();
    EXPECT_EQ(clipboard_text(), text);
  }
}

}  // namespace
}  // namespace talvex::platform
