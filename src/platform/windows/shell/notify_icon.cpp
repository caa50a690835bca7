#include "platform/windows/shell/notify_icon.hpp"

#include <shellapi.h>

#include <cwchar>
#include <vector>

#include "platform/windows/shell/tray_texts.hpp"
#include "os/windows/os_error.hpp"

namespace talvex::platform::windows {
namespace {

constexpr UINT ICON_ID = 1;

template <std::size_t N>
void copy_into(wchar_t (&buffer)[N], const std::wstring& text) {
  static_assert(N > 0);
  const std::size_t n = text.size() < N ? text.size() : N - 1;
  std::wmemcpy(buffer, text.data(), n);
  buffer[n] = L'\0';
}

}  // namespace

Result<HICON> icon_from_image(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4) {
    return fail("tray icon: not an RGBA image");
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = LONG(image.width);
  header.bV5Height = -LONG(image.height);  // top-down, as the rows come
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (color == nullptr) return fail("tray icon: " + os::windows_sys::last_error_reason());
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    out[i + 0] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i + 0];
    out[i + 3] = image.rgba[i + 3];
  }
  // The alpha channel decides; the mask only has to be there.
  const std::vector<std::uint8_t> zeros(((image.width + 15) / 16) * 2 * image.height, 0);
  HBITMAP mask = ::CreateBitmap(int(image.width), int(image.height), 1, 1, zeros.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  HICON icon = ::CreateIconIndirect(&info);
  const std::string reason = icon == nullptr ? os::windows_sys::last_error_reason() : std::string();
  ::DeleteObject(color);
  if (mask != nullptr) ::DeleteObject(mask);
  if (icon == nullptr) return fail("tray icon: " + reason);
  return icon;
}

void NotifyIcon::set(HWND window, UINT callback_message, HICON icon) {
  window_ = window;
  message_ = callback_message;
  icon_ = icon;
}

NOTIFYICONDATAW NotifyIcon::record(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = ICON_ID;
  data.uFlags = flags;
  return data;
}

bool NotifyIcon::add() {
  NOTIFYICONDATAW data = record(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  data.uCallbackMessage = message_;
  data.hIcon = icon_;
  copy_into(data.szTip, tooltip_);
  // A taskbar that restarted has forgotten the icon; one still there keeps it.
  added_ = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE || ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  if (added_) {
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  }
  return added_;
}

void NotifyIcon::set_tooltip(std::string_view text) {
  tooltip_ = fit_utf16(text, TOOLTIP_CAPACITY);
  if (!added_) return;
  NOTIFYICONDATAW data = record(NIF_TIP | NIF_SHOWTIP);
  copy_into(data.szTip, tooltip_);
  ::Shell_NotifyIconW(NIM_MODIFY, &data);
}

Status NotifyIcon::show_balloon(std::string_view title, std::string_view text) {
  if (!added_) return fail("no tray icon to show a balloon from");
  NOTIFYICONDATAW data = record(NIF_INFO);
  balloon_title_ = fit_utf16(title, BALLOON_TITLE_CAPACITY);
  // An empty text would remove the balloon instead.
  balloon_text_ = fit_utf16(text.empty() ? std::string_view(" ") : text, BALLOON_TEXT_CAPACITY);
  copy_into(data.szInfoTitle, balloon_title_);
  copy_into(data.szInfo, balloon_text_);
  data.dwInfoFlags = NIIF_INFO;
  if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return fail("the notification area refused the balloon");
  return {};
}

void NotifyIcon::remove() {
  if (!added_) return;
  NOTIFYICONDATAW data = record(0);
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  added_ = false;
}

}  // namespace talvex::platform::windows
