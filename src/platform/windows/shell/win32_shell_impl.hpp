#pragma once
// The Win32 shell's private state, shared by the files that hold its jobs:
// the program's life (win32_shell.cpp), work posted to the UI thread,
// windows, pages, the tray, hotkeys and notifications. Included by those
// files only.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/shell_rules.hpp"
#include "platform/windows/shell/notify_icon.hpp"
#include "platform/windows/shell/webview_host.hpp"
#include "platform/windows/shell/win32_shell.hpp"
#include "os/windows/os_error.hpp"

namespace talvex::platform::windows {

using os::windows_sys::from_wide;
using os::windows_sys::os_reason;
using os::windows_sys::to_wide;

inline constexpr std::string_view LOG_TARGET = "talvex_lib";

inline Status no_window(std::string_view label) { return fail(fmt::format("window not found: {}", label)); }

inline void register_class(const wchar_t* name, WNDPROC proc, HICON icon, UINT style = 0) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.style = style;
  type.lpfnWndProc = proc;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  type.hIcon = icon;
  type.lpszClassName = name;
  // A second shell in the same process finds the class there already.
  ::RegisterClassExW(&type);
}

struct Page : PageState {
  Win32Shell::Impl* impl = nullptr;
  HWND hwnd = nullptr;
  std::vector<std::string> sent;  // without web views, for the tests
};

struct Hotkey {
  int id = 0;
  Shortcut shortcut;
};

struct TrayItem {
  std::string id;
  std::string label;  // the accelerator as shown
  std::optional<Accelerator> keys;  // its modifiers and virtual key
};

struct Win32Shell::Impl {
  Win32Shell* self = nullptr;
  AppContext context;
  Win32ShellOptions options;
  CommandHandler command_handler;
  std::function<void(const std::string&)> close_handler;
  std::function<void(const PageEvent&)> page_event_handler;
  std::function<void(const std::string&, const std::string&)> listen_handler;
  std::function<void(const Shortcut&, ShortcutState)> shortcut_handler;
  std::function<std::string()> second_copy_notice;

  std::mutex mu;  // guards `accepting`, `work`, `work_window` and the main thread's id
  bool accepting = false;
  std::deque<std::function<void()>> work;
  HWND work_window = nullptr;
  std::thread::id main_thread;
  int exit_status = 0;
  bool restarting = false;
  std::string run_error;
  std::string fatal_box_text;

  std::map<std::string, std::unique_ptr<Page>, std::less<>> pages;
  std::uint64_t next_listener = 1;
  std::unique_ptr<WebViewHost> host;
  HICON window_icon = nullptr;

  HWND tray_hwnd = nullptr;
  UINT taskbar_created = 0;
  bool tray_created = false;
  // The Start-menu shortcut that makes the toasts' identifier known: looked
  // for before the first toast.
  bool toast_shortcut_checked = false;
  HICON tray_icon = nullptr;
  HMENU tray_menu = nullptr;
  NotifyIcon notify_icon;
  std::map<UINT, TrayItem> tray_items;
  std::function<void(const std::string&)> on_menu_item;
  // The item an accelerator chose while the menu was open (0 for none).
  UINT menu_key_command = 0;
  std::optional<Notification> balloon;

  std::vector<Hotkey> hotkeys;
  int next_hotkey = 1;
  std::vector<std::string> opened;

  bool on_main() {
    std::lock_guard lock(mu);
    return std::this_thread::get_id() == main_thread;
  }

  Page* page(std::string_view label) {
    auto it = pages.find(label);
    return it == pages.end() ? nullptr : it->second.get();
  }

  // ---- The program's life (win32_shell.cpp) ----
  void tear_down();
  // On standard error, in the log and in a message box (with `box_text` in
  // it where one is given).
  void fatal(std::string text, std::optional<std::string> box_text = std::nullopt);
  int start_again();

  // ---- The work window: posted work (win32_shell_main_thread.cpp) ----
  void post(std::function<void()> job);
  void run_posted_work();
  static LRESULT CALLBACK work_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  // ---- Windows (win32_shell_windows.cpp) ----
  static LRESULT CALLBACK page_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  Status create_windows();

  // ---- Pages: the web views and the bridge (win32_shell_pages.cpp) ----
  void to_page(Page& p, std::string script);
  RunScript runner(Page& p);
  void send_script(Page& p, std::string script);
  void send_reply(const std::string& label, std::uint64_t id, bool ok, const std::string& json);
  void deliver_event(std::string_view event, const std::string& payload, std::string_view to);
  ShellPageHooks page_hooks();
  void on_message(Page& p, std::string_view text);
  void on_link(const std::string&, const std::string& url);
  Status start_web_views();

  // ---- Hotkeys (win32_shell_hotkeys.cpp) ----
  void on_hotkey(int id);
  void release_hotkeys();

  // ---- Tray (win32_shell_tray.cpp) ----
  static LRESULT CALLBACK tray_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void show_tray_menu(int x, int y);
  static LRESULT CALLBACK menu_key_hook(int code, WPARAM wparam, LPARAM lparam);
  void choose_menu_command(UINT command);
  void show_about();

  // ---- Notifications (win32_shell_notifications.cpp) ----
  Status show_balloon(Notification notification);
  // The balloon's end: clicked, or gone by itself.
  void end_balloon(bool clicked);
};

}  // namespace talvex::platform::windows
