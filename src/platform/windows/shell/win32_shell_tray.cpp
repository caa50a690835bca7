// The Win32 shell's tray: the notification-area icon on a hidden top-level
// window (added again on "TaskbarCreated"), its popup menu with the items'
// accelerators, and the About box.
#include "platform/windows/shell/win32_shell_impl.hpp"

#include <windowsx.h>

#include <iterator>
#include <utility>
#include <variant>

#include "platform/windows/shell/tray_texts.hpp"
#include "platform/windows/shell/virtual_keys.hpp"

namespace talvex::platform::windows {
namespace {

constexpr UINT ABOUT_COMMAND = 1;
constexpr UINT FIRST_ITEM_COMMAND = 2;

// The shell whose menu is open on this thread (the UI thread), for the
// hook of the menu's own loop.
thread_local Win32Shell::Impl* menu_open_for = nullptr;

// Our modifier bits of the keys held, as the key being read found them.
unsigned held_modifiers() {
  const auto down = [](int vk) { return ::GetKeyState(vk) < 0; };
  unsigned modifiers = 0;
  if (down(VK_CONTROL)) modifiers |= static_cast<unsigned>(Modifier::control);
  if (down(VK_MENU)) modifiers |= static_cast<unsigned>(Modifier::alt);
  if (down(VK_SHIFT)) modifiers |= static_cast<unsigned>(Modifier::shift);
  if (down(VK_LWIN) || down(VK_RWIN)) modifiers |= static_cast<unsigned>(Modifier::super);
  return modifiers;
}

}  // namespace

// A popup menu's loop reads the keys itself and knows no accelerators: each
// key it is about to read comes here first, and an enabled item's
// accelerator chooses that item as a click would, the menu closing. (A
// combination registered as a hotkey of ours never reaches the menu: it
// comes as the hotkey.)
LRESULT CALLBACK Win32Shell::Impl::menu_key_hook(int code, WPARAM wparam, LPARAM lparam) {
  const auto* msg = reinterpret_cast<const MSG*>(lparam);
  Impl* impl = menu_open_for;
  if (code == MSGF_MENU && impl != nullptr && msg != nullptr &&
      (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)) {
    const Accelerator pressed{held_modifiers(), unsigned(msg->wParam)};
    for (const auto& [command, item] : impl->tray_items) {
      if (!item.keys || !(*item.keys == pressed)) continue;
      if (::GetMenuState(impl->tray_menu, command, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) break;
      impl->menu_key_command = command;
      ::EndMenu();
      return TRUE;
    }
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK Win32Shell::Impl::tray_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* impl = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (impl == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  if (msg == impl->taskbar_created && msg != 0) {
    // Explorer restarted: its notification area knows no icon of ours.
    if (impl->tray_created) impl->notify_icon.add();
    return 0;
  }
  if (msg == TRAY_CALLBACK_MESSAGE) {
    switch (LOWORD(lparam)) {
      case WM_CONTEXTMENU:
      case NIN_SELECT:
      case NIN_KEYSELECT:
        impl->show_tray_menu(GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam));
        break;
      case NIN_BALLOONUSERCLICK:
        impl->end_balloon(true);
        break;
      case NIN_BALLOONTIMEOUT:
        impl->end_balloon(false);
        break;
      default:
        break;
    }
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

void Win32Shell::Impl::show_tray_menu(int x, int y) {
  if (tray_menu == nullptr) return;
  // The menu closes when the user clicks elsewhere only while our window
  // is in front.
  ::SetForegroundWindow(tray_hwnd);
  menu_key_command = 0;
  menu_open_for = this;
  HHOOK keys = ::SetWindowsHookExW(WH_MSGFILTER, menu_key_hook, nullptr, ::GetCurrentThreadId());
  UINT command = UINT(::TrackPopupMenu(tray_menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y, 0,
                                       tray_hwnd, nullptr));
  if (keys != nullptr) ::UnhookWindowsHookEx(keys);
  menu_open_for = nullptr;
  if (command == 0) command = menu_key_command;
  ::PostMessageW(tray_hwnd, WM_NULL, 0, 0);
  if (command == 0) return;
  choose_menu_command(command);
}

void Win32Shell::Impl::choose_menu_command(UINT command) {
  if (command == ABOUT_COMMAND) {
    show_about();
    return;
  }
  auto it = tray_items.find(command);
  if (it != tray_items.end() && on_menu_item) on_menu_item(it->second.id);
}

void Win32Shell::Impl::show_about() {
  if (!options.about_box) return;
  const PackageInfo& package = context.package;
  std::string text = fmt::format("{} {}", package.name, package.version);
  if (!package.description.empty()) text += "\n\n" + package.description;
  if (!package.authors.empty()) text += "\n\n" + package.authors;
  ::MessageBoxW(nullptr, to_wide(text).c_str(), to_wide("About " + package.name).c_str(), MB_OK | MB_ICONINFORMATION);
}

Status Win32Shell::create_tray(TrayDefinition definition) {
  Impl& impl = *impl_;
  if (impl.tray_created) return fail("the tray exists already");
  if (impl.tray_hwnd == nullptr) return fail("the event loop is not running");
  Result<HICON> icon = icon_from_image(definition.icon);
  if (!icon) return fail(std::move(icon).error());
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) {
    ::DestroyIcon(*icon);
    return fail(os::windows_sys::last_error_reason());
  }
  std::map<UINT, TrayItem> items;
  UINT next = FIRST_ITEM_COMMAND;
  for (const MenuEntry& entry : definition.menu) {
    BOOL appended = FALSE;
    if (const auto* item = std::get_if<MenuItem>(&entry)) {
      std::string label;
      std::optional<Accelerator> keys;
      if (item->accelerator) {
        Result<std::string> shown = accelerator_label(*item->accelerator);
        Result<Accelerator> parsed = parse_accelerator(*item->accelerator, accelerator_key);
        if (!shown || !parsed) {
          ::DestroyMenu(menu);
          ::DestroyIcon(*icon);
          return fail(!shown ? std::move(shown).error() : std::move(parsed).error());
        }
        label = std::move(*shown);
        keys = *parsed;
      }
      appended = ::AppendMenuW(menu, MF_STRING | (item->enabled ? MF_ENABLED : MF_GRAYED), next,
                               menu_item_string(item->text, label).c_str());
      items[next++] = TrayItem{item->id, label, keys};
    } else if (std::holds_alternative<MenuSeparator>(entry)) {
      appended = ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      appended = ::AppendMenuW(menu, MF_STRING, ABOUT_COMMAND,
                               menu_item_string("About " + impl.context.package.name, "").c_str());
    }
    if (!appended) {
      const std::string reason = os::windows_sys::last_error_reason();
      ::DestroyMenu(menu);
      ::DestroyIcon(*icon);
      return fail(reason);
    }
  }
  impl.tray_icon = *icon;
  impl.tray_menu = menu;
  impl.tray_items = std::move(items);
  impl.on_menu_item = std::move(definition.on_menu_item);
  impl.tray_created = true;
  impl.notify_icon.set(impl.tray_hwnd, TRAY_CALLBACK_MESSAGE, impl.tray_icon);
  impl.notify_icon.set_tooltip(definition.tooltip);
  // Without a taskbar yet (a start at login may come first) the icon
  // appears once "TaskbarCreated" says there is one.
  impl.notify_icon.add();
  return {};
}

Status Win32Shell::set_menu_item_text(std::string_view id, std::string_view text) {
  for (const auto& [command, item] : impl_->tray_items) {
    if (item.id != id) continue;
    std::wstring string = menu_item_string(text, item.label);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = string.data();
    if (!::SetMenuItemInfoW(impl_->tray_menu, command, FALSE, &info)) return fail(os::windows_sys::last_error_reason());
    return {};
  }
  return fail(fmt::format("menu item not found: {}", id));
}

Status Win32Shell::set_tray_tooltip(std::string_view text) {
  if (!impl_->tray_created) return fail("no tray");
  impl_->notify_icon.set_tooltip(text);
  return {};
}

// ---- For tests ----

HWND Win32Shell::tray_window() { return impl_->tray_hwnd; }

std::vector<std::string> Win32Shell::tray_menu_lines() {
  std::vector<std::string> lines;
  HMENU menu = impl_->tray_menu;
  if (menu == nullptr) return lines;
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_STATE;
    info.dwTypeData = text;
    info.cch = UINT(std::size(text));
    if (!::GetMenuItemInfoW(menu, UINT(i), TRUE, &info)) continue;
    if (info.fType & MFT_SEPARATOR) {
      lines.emplace_back("---");
      continue;
    }
    auto it = impl_->tray_items.find(info.wID);
    std::string line = info.wID == ABOUT_COMMAND ? "(about)" : it != impl_->tray_items.end() ? it->second.id : "?";
    line += ": " + from_wide(text);
    if (info.fState & MFS_GRAYED) line += " (disabled)";
    lines.push_back(std::move(line));
  }
  return lines;
}

std::wstring Win32Shell::tray_tooltip() { return impl_->notify_icon.tooltip(); }
bool Win32Shell::tray_added() { return impl_->notify_icon.added(); }

}  // namespace talvex::platform::windows
