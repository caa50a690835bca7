#pragma once
// The shell on a Linux desktop: GTK 3 windows with WebKitGTK 4.1 web views
// serving the embedded assets from the program's own secure scheme, an
// Ayatana AppIndicator tray, global hotkeys grabbed on the X root window,
// libnotify notifications and an XDG autostart entry. It runs on X11 (it
// sets GDK_BACKEND=x11 before GTK starts).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_context.hpp"
#include "platform/shell.hpp"

namespace talvex::platform::gtk {

inline constexpr std::string_view APP_SCHEME = "talvex";
inline constexpr std::string_view APP_ORIGIN = "talvex://localhost";

class GtkShell final : public Shell {
 public:
  explicit GtkShell(AppContext context);
  ~GtkShell() override;

  void set_command_handler(CommandHandler handler) override;
  void set_close_handler(std::function<void(const std::string& label)> handler) override;
  void set_page_event_handler(std::function<void(const PageEvent& event)> handler) override;
  void set_listen_handler(std::function<void(const std::string& label, const std::string& event)> handler) override;
  void set_second_copy_notice(std::function<std::string()> notice) override;
  void set_end_request_handler(std::function<void()> handler) override;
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
  bool hidden_during_press(std::string_view label) override;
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
  // Starts a program on its own (see `os::start_detached`) in the
  // user's environment, as the opener's programs are: without the
  // variables the shell set for itself.
  Status start_program(const std::string& program, const std::vector<std::string>& arguments);

  // --- For tests and benchmarks (from a thread other than the main one) ---
  // Runs `body` as an async function in the window's page and answers what
  // it returns, as text (a rejection or exception fails with its message).
  Result<std::string> run_script(std::string_view label, std::string_view body);
  // Loads `html` into the window as if it came from `base_uri`, past the
  // navigation rule, its frames too: a foreign page in one of our windows.
  Status load_foreign_page(std::string_view label, std::string_view html, std::string_view base_uri);
  // Whether the window's page has reported ready.
  bool page_ready(std::string_view label);
  // The window's outer top-left corner as the window system has it.
  Result<PhysicalPosition> window_position(std::string_view label);
  // The window's X window id (0 while it has none).
  unsigned long x_window(std::string_view label);
  // The tray's menu as built: one line per entry ("id: text [accelerator]",
  // "---" for a separator), and the title that shows the tooltip.
  std::vector<std::string> tray_menu_lines();
  std::string tray_title();
  // Chooses a tray menu entry as a click would ("(about)" for the About
  // item). On the main thread.
  Status choose_tray_item(std::string_view id);
  // URLs the opener handed to the system.
  std::vector<std::string> opened_urls();
  // The environment of the programs the opener starts ("NAME=value").
  std::vector<std::string> opener_environment();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvex::platform::gtk
