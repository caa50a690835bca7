#pragma once
// The shell on Windows: one UI thread with a message loop, top-level windows
// by label hosting WebView2 pages from the program's own origin, hotkeys by
// RegisterHotKey, the notification-area icon with its popup menu, the Run
// value for start at login, the toast (a tray balloon where the toast API is
// unavailable), the opener by ShellExecuteW, and a named mutex so that one
// instance runs per user session.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_context.hpp"
#include "platform/shell.hpp"

namespace talvex::platform::windows {

inline constexpr std::string_view APP_ORIGIN = "http://talvex.localhost";
// The message the notification area sends the tray window with the icon's
// events (NOTIFYICON_VERSION_4: the event in the low word of lParam).
inline constexpr UINT TRAY_CALLBACK_MESSAGE = WM_APP + 2;

struct Win32ShellOptions {
  // Whether the windows host their pages. Without web views (the tests: Wine
  // has no WebView2) the windows, tray, hotkeys and loop work alone, and
  // what would go to a page is kept for `sent_scripts`.
  bool web_views = true;
  // Whether a fatal start-up error is also shown in a message box (the
  // program has no console to print it on).
  bool error_message_box = true;
  // Whether the tray's About item opens a message box.
  bool about_box = true;
  // The web views' data folder; empty: the local application-data folder
  // joined with the identifier and "WebView2".
  std::wstring user_data_folder;
};

class Win32Shell final : public Shell {
 public:
  explicit Win32Shell(AppContext context, Win32ShellOptions options = {});
  ~Win32Shell() override;

  void set_command_handler(CommandHandler handler) override;
  void set_close_handler(std::function<void(const std::string& label)> handler) override;
  void set_page_event_handler(std::function<void(const PageEvent& event)> handler) override;
  void set_listen_handler(std::function<void(const std::string& label, const std::string& event)> handler) override;
  void set_second_copy_notice(std::function<std::string()> notice) override;
  int run(std::function<Status()> setup) override;
  Status post_to_main(std::function<void()> work) override;
  Status run_on_main_and_wait(std::function<void()> work) override;
  void exit(int status) override;
  void restart() override;
  bool has_window(std::string_view label) override;
  Result<bool> is_visible(std::string_view label) override;
  Result<bool> is_focused(std::string_view label) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status focus(std::string_view label) override;
  Status set_position(std::string_view label, PhysicalPosition position) override;
  Status start_dragging(std::string_view label) override;
  Result<CursorPosition> cursor_position() override;
  Result<std::vector<Monitor>> monitors() override;
  Status emit_all(std::string_view event, std::string payload) override;
  Status emit_to(std::string_view label, std::string_view event, std::string payload) override;
  StreamSink<std::string> channel(std::string_view label, std::uint64_t id) override;
  std::string app_origin() override;
  std::optional<Image> default_window_icon() override;
  Status check_accelerator(std::string_view accelerator) override;
  Status create_tray(TrayDefinition definition) override;
  Status set_menu_item_text(std::string_view id, std::string_view text) override;
  Status set_tray_tooltip(std::string_view text) override;
  void set_shortcut_handler(
      std::function<void(const Shortcut& shortcut, ShortcutState state)> handler) override;
  Status register_shortcut(const Shortcut& shortcut) override;
  Status unregister_shortcut(const Shortcut& shortcut) override;
  Result<bool> is_autostart_enabled() override;
  Status enable_autostart() override;
  Status disable_autostart() override;
  Status show_notification(Notification notification) override;
  Status open_url(std::string_view url) override;
  Result<Asset> asset(std::string_view path) override;

  // --- For tests (from the main thread, or any thread where said) ---
  // The text that ended `run` with a failure ("" when none did).
  // The text of the last fatal error's message box (shown or not, by the
  // options): the error itself, or for a second copy its notice.
  std::string fatal_box_text();
  std::string run_error();
  // A message as the page of `label` would post it through its bridge.
  void receive_page_message(std::string_view label, std::string_view json);
  // Without web views: the scripts that went to the page of `label`.
  std::vector<std::string> sent_scripts(std::string_view label);
  // The window of `label` (nullptr when none).
  HWND window(std::string_view label);
  // The hidden window the notification area calls back.
  HWND tray_window();
  // The tray's menu as built, read back from the menu: one line per entry
  // ("id: text" with the accelerator after a tab, "---" for a separator),
  // and the tooltip and balloon as handed to the notification area.
  std::vector<std::string> tray_menu_lines();
  std::wstring tray_tooltip();
  bool tray_added();
  std::wstring balloon_title();
  std::wstring balloon_text();
  // URLs the opener handed to the system.
  std::vector<std::string> opened_urls();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvex::platform::windows
