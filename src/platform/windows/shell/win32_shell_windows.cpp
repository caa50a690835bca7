// The Win32 shell's windows by label: made hidden and centred on the
// primary monitor in physical pixels (frameless ones with a shadow of their
// class), shown, hidden, focused, placed and dragged; a close only hides;
// the cursor and the monitors.
#include "platform/windows/shell/win32_shell_impl.hpp"

#include "platform/windows/shell/screen.hpp"

namespace talvex::platform::windows {
namespace {

constexpr wchar_t PAGE_CLASS[] = L"TalvexWindow";
// Frameless windows draw no frame, so their shadow comes from their class.
constexpr wchar_t FRAMELESS_PAGE_CLASS[] = L"TalvexFramelessWindow";

}  // namespace

LRESULT CALLBACK Win32Shell::Impl::page_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* p = reinterpret_cast<Page*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (p == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_CLOSE:
      // A close only hides: no page is ever unloaded.
      (void)p->impl->self->hide(p->label);
      if (p->impl->close_handler) p->impl->close_handler(p->label);
      return 0;
    case WM_SIZE:
      if (p->impl->host) p->impl->host->fit(p->label);
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// Every window of the context, hidden, centred on the primary monitor's
// work area, its inner size in logical pixels scaled to that monitor.
Status Win32Shell::Impl::create_windows() {
  register_class(PAGE_CLASS, page_proc, window_icon);
  register_class(FRAMELESS_PAGE_CLASS, page_proc, window_icon, CS_DROPSHADOW);
  const POINT origin{0, 0};
  HMONITOR primary = ::MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
  const double scale = monitor_scale(primary);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ::GetMonitorInfoW(primary, &info);
  const RECT& work_area = info.rcWork;
  for (const WindowDefinition& def : context.windows) {
    auto owned = std::make_unique<Page>();
    Page& p = *owned;
    p.impl = this;
    p.label = def.label;
    DWORD style = def.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP;
    if (def.decorations && !def.resizable) style &= ~DWORD(WS_THICKFRAME | WS_MAXIMIZEBOX);
    DWORD ex_style = 0;
    if (def.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
    // A transparent page draws straight into the composed surface.
    if (def.transparent) ex_style |= WS_EX_NOREDIRECTIONBITMAP;
    RECT r{0, 0, LONG(def.width * scale + 0.5), LONG(def.height * scale + 0.5)};
    ::AdjustWindowRectEx(&r, style, FALSE, ex_style);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    const int x = work_area.left + ((work_area.right - work_area.left) - width) / 2;
    const int y = work_area.top + ((work_area.bottom - work_area.top) - height) / 2;
    const wchar_t* window_class = def.decorations ? PAGE_CLASS : FRAMELESS_PAGE_CLASS;
    p.hwnd = ::CreateWindowExW(ex_style, window_class, to_wide(def.title).c_str(), style, x, y, width, height,
                               nullptr, nullptr, ::GetModuleHandleW(nullptr), &p);
    if (p.hwnd == nullptr) return fail(fmt::format("window {}: {}", def.label, os::windows_sys::last_error_reason()));
    if (window_icon != nullptr) {
      ::SendMessageW(p.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window_icon));
      ::SendMessageW(p.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window_icon));
    }
    pages[def.label] = std::move(owned);
  }
  return {};
}

bool Win32Shell::has_window(std::string_view label) { return impl_->page(label) != nullptr; }

Result<bool> Win32Shell::is_visible(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return fail(no_window(label).error());
  return ::IsWindowVisible(p->hwnd) != FALSE;
}

Result<bool> Win32Shell::is_focused(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return fail(no_window(label).error());
  return ::IsWindowVisible(p->hwnd) != FALSE && ::GetForegroundWindow() == p->hwnd;
}

Status Win32Shell::show(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  if (!::IsWindowVisible(p->hwnd)) page_shown(*p, impl_->runner(*p));
  ::ShowWindow(p->hwnd, ::IsIconic(p->hwnd) ? SW_RESTORE : SW_SHOW);
  if (impl_->host) impl_->host->set_visible(label, true);
  return {};
}

Status Win32Shell::hide(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  ::ShowWindow(p->hwnd, SW_HIDE);
  if (impl_->host) impl_->host->set_visible(label, false);
  return {};
}

Status Win32Shell::focus(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  ::SetForegroundWindow(p->hwnd);
  ::SetActiveWindow(p->hwnd);
  ::SetFocus(p->hwnd);
  return {};
}

Status Win32Shell::set_position(std::string_view label, PhysicalPosition position) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  if (!::SetWindowPos(p->hwnd, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return fail(os::windows_sys::last_error_reason());
  }
  return {};
}

Status Win32Shell::start_dragging(std::string_view label) {
  Page* p = impl_->page(label);
  if (p == nullptr) return no_window(label);
  // The web view holds the mouse; the caption's move loop takes it over,
  // posted so that the page's call is answered first.
  ::ReleaseCapture();
  ::PostMessageW(p->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  return {};
}

Result<CursorPosition> Win32Shell::cursor_position() {
  POINT point{};
  if (!::GetCursorPos(&point)) return fail(os::windows_sys::last_error_reason());
  return CursorPosition{double(point.x), double(point.y)};
}

Result<std::vector<Monitor>> Win32Shell::monitors() { return enumerate_monitors(); }

HWND Win32Shell::window(std::string_view label) {
  Page* p = impl_->page(label);
  return p == nullptr ? nullptr : p->hwnd;
}

}  // namespace talvex::platform::windows
