#pragma once
// The Windows toast notification, through the WinRT notification API
// (activated by RoGetActivationFactory, the application identifier given):
// two text lines and one action button. Its activation reaches
// `notification.on_activated` on the notification system's thread; callers
// hand it to the main thread.

#include <string_view>

#include "os/result.hpp"
#include "platform/shell.hpp"

namespace talvex::platform::windows {

// Fails with the platform's text where the toast API is unavailable (the
// shell then falls back to a tray balloon).
Status show_toast(const Notification& notification, std::wstring_view app_id);

}  // namespace talvex::platform::windows
