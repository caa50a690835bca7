// The Win32 half of the Windows desktop that Wine runs without a display:
// window calls on a handle that is no window. UI Automation has no server
// under Wine; that half is only built.
#include <windows.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/windows/sys/os_error.hpp"
#include "platform/windows/uia_desktop.hpp"

namespace talvex::platform {
namespace {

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

}  // namespace
}  // namespace talvex::platform
