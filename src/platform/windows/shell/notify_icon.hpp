#pragma once
// The notification-area icon: Shell_NotifyIconW with our one icon id, its
// tooltip and its balloon, re-added when the taskbar comes back. The icon
// is made from the application's RGBA image.

#include <windows.h>

#include <string>
#include <string_view>

#include "os/result.hpp"
#include "platform/shell.hpp"

namespace talvex::platform::windows {

// An icon of the RGBA image (alpha as it is); DestroyIcon when done.
Result<HICON> icon_from_image(const Image& image);

class NotifyIcon {
 public:
  NotifyIcon() = default;
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;
  ~NotifyIcon() { remove(); }

  // `window` receives `callback_message` with the icon's events
  // (NOTIFYICON_VERSION_4: the event in the low word of lParam). The icon is
  // the caller's and stays alive while this is.
  void set(HWND window, UINT callback_message, HICON icon);
  // Adds the icon to the notification area; false while there is none (no
  // taskbar yet): `add` again when "TaskbarCreated" comes.
  bool add();
  bool added() const { return added_; }
  // The tooltip, cut to fit the record's buffer.
  void set_tooltip(std::string_view text);
  const std::wstring& tooltip() const { return tooltip_; }
  // A balloon over the icon; fails with the reason when it cannot show.
  Status show_balloon(std::string_view title, std::string_view text);
  const std::wstring& balloon_title() const { return balloon_title_; }
  const std::wstring& balloon_text() const { return balloon_text_; }
  void remove();

 private:
  NOTIFYICONDATAW record(UINT flags) const;

  HWND window_ = nullptr;
  UINT message_ = 0;
  HICON icon_ = nullptr;
  bool added_ = false;
  std::wstring tooltip_;
  std::wstring balloon_title_;
  std::wstring balloon_text_;
};

}  // namespace talvex::platform::windows
