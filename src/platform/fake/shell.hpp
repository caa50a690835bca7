#pragma once
// The in-memory shell: a whole shell behind the `Shell` interface, with a
// second face for tests. It keeps windows by label (visible, focused,
// position), the pages' readiness and what was delivered to them, the screen,
// the tray, the registered shortcuts, the start-at-login flag, the shown
// notifications, the opened URLs and a table of assets. Every call of the
// interface is recorded in order and any that can fail can be made to fail.
// A test plays the user and the system: it presses shortcuts, clicks tray
// items, activates notifications, requests closes, sends commands and page
// events, and runs the work posted to the main thread when it chooses.
//
// `run` runs the setup and then the posted work, and returns: after it the
// test drives the loop (a failed setup's text is kept, not printed). The main thread is the thread that made the shell (or
// that entered `run`).
// Work posted to it waits until the test calls `run_posted`; a
// `run_on_main_and_wait` from another thread waits likewise, so the order of
// everything the main thread does is the test's.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/shell.hpp"
#include "platform/shell_rules.hpp"

namespace talvex::platform {

// One per `Shell` operation, named like it.
enum class ShellOp {
  set_command_handler,
  set_close_handler,
  set_page_event_handler,
  run,
  post_to_main,
  run_on_main_and_wait,
  exit,
  restart,
  has_window,
  is_visible,
  is_focused,
  show,
  hide,
  focus,
  hidden_during_press,
  set_position,
  start_dragging,
  cursor_position,
  monitors,
  emit_all,
  emit_to,
  channel,
  app_origin,
  default_window_icon,
  check_accelerator,
  create_tray,
  set_menu_item_text,
  set_tray_tooltip,
  set_shortcut_handler,
  register_shortcut,
  unregister_shortcut,
  is_autostart_enabled,
  enable_autostart,
  disable_autostart,
  show_notification,
  open_url,
  asset,
};

std::string_view shell_op_name(ShellOp op);

// "Control+Alt+KeyA": the modifiers in the menu facility's order, then the key.
std::string shortcut_text(const Shortcut& shortcut);

struct FakeWindow {
  bool visible = false;
  bool focused = false;
  std::optional<PhysicalPosition> position;
  // Its latest hide of a shown window, on the presses' clock (each press
  // one tick on).
  std::optional<WindowHide> last_hide;
  // False while the page has not reported ready: events wait for it.
  bool page_ready = true;
};

// An event that reached a page, from the backend or from a page.
struct Delivery {
  std::string event;
  std::string payload;
  bool operator==(const Delivery&) const = default;
};

struct Answer {
  bool ok = false;
  std::string json;
  bool operator==(const Answer&) const = default;
};

struct FakeShellOptions {
  std::vector<std::string> windows = {"main", "settings", "reminder", "logs"};
  std::vector<Monitor> monitors = {Monitor{0, 0, 1920, 1080, 1.0}};
  CursorPosition cursor{960, 540};
  std::optional<Image> window_icon = Image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0xff)};
  std::string origin = "talvex://localhost";
};

class FakeShell final : public Shell {
 public:
  static constexpr std::size_t ALWAYS = std::numeric_limits<std::size_t>::max();

  explicit FakeShell(FakeShellOptions options = {});
  ~FakeShell() override;

  // --- Shell ---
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

  // --- Record ---
  // Every interface call in order, as "op args" ("show main",
  // "set_position main 50 13", "emit_all popup-shown {\"trigger\":\"hotkey\"}").
  std::vector<std::string> calls() const;
  // The calls of one operation, their arguments only.
  std::vector<std::string> calls_of(ShellOp op) const;
  void clear_calls();

  // --- Failures on cue ---
  // Calls skip + 1 to skip + times of `op` (counted from now) fail with
  // `text`; with `match`, only calls whose first argument (label, event,
  // shortcut text, URL, path, item id) equals it count.
  void inject_failure(ShellOp op, std::string text,
                      std::optional<std::string> match = std::nullopt, std::size_t skip = 0,
                      std::size_t times = ALWAYS);
  void clear_failures();

  // --- The user and the system ---
  // A close request from the window's frame: it is hidden (never destroyed)
  // and the close handler hears the label. False for an unknown label.
  bool request_close(std::string_view label);
  // Another program takes the focus from every window of ours.
  void focus_elsewhere();
  std::optional<FakeWindow> window(std::string_view label) const;
  void set_cursor(CursorPosition cursor);
  void set_monitors(std::vector<Monitor> monitors);

  // A page reports ready, or starts loading again; a ready page receives
  // the events held for it, in order.
  void set_page_ready(std::string_view label, bool ready);
  // The page's view listens for `event` now: the listen handler hears it.
  void page_listens(std::string_view label, std::string_view event);
  // Events and channel messages that reached a window's page, in order.
  std::vector<Delivery> deliveries(std::string_view label) const;
  // (The sinks `channel` hands out write here: they must not outlive the shell.)
  std::vector<std::string> channel_messages(std::string_view label, std::uint64_t id) const;
  // A page emits an event of its own: it reaches the pages (all, or the one
  // of `to_label`) and the page-event handler.
  void page_emit(std::string_view from_label, std::string_view event, std::string payload,
                 std::optional<std::string> to_label = std::nullopt);

  // A page calls a command; answers the call's number. A call from another
  // origin reaches the handler too: refusing it is the dispatcher's job.
  std::size_t invoke(std::string_view label, std::string_view name, std::string args,
                     std::optional<std::string> origin = std::nullopt);
  // The call's answer, none while unanswered.
  std::optional<Answer> answer(std::size_t call) const;
  // Waits until the call is answered (by a task on another thread).
  Answer wait_answer(std::size_t call) const;

  // Another program holds the shortcut: registering it is refused as in use.
  void take_shortcut(const Shortcut& shortcut);
  std::vector<Shortcut> registered_shortcuts() const;
  // The user presses or releases a shortcut; only a registered one reaches
  // the handler. Answers whether it did. `first` runs between the press and
  // its handling, as the page's hide on the loss of focus that an X key
  // grab causes can.
  bool press_shortcut(const Shortcut& shortcut, const std::function<void()>& first = {});
  bool release_shortcut(const Shortcut& shortcut);

  // The tray as created, with every text and tooltip change applied.
  std::optional<TrayDefinition> tray() const;
  // The user chooses a menu item; only an enabled item of the tray reaches
  // its handler (the About item is the facility's own). Answers whether it did.
  bool click_tray_item(std::string_view id);
  // No tray host takes the icon: the tray's handler for that runs. Answers
  // whether there was a tray with one.
  bool lose_tray_host();
  // Accelerators the menu facility refuses, with its reason.
  void refuse_accelerator(std::string accelerator, std::string reason);

  bool autostart() const;
  void set_autostart(bool enabled);

  std::vector<Notification> notifications() const;
  // The user activates shown notification `index` with `argument`; false
  // when there is none.
  bool activate_notification(std::size_t index, const std::string& argument);

  std::vector<std::string> opened_urls() const;
  void add_asset(std::string path, Asset asset);

  // Runs the work posted to the main thread, including work posted while it
  // runs; answers how many ran. Call it on the main thread.
  std::size_t run_posted();
  // Waits until work is posted, then runs it as `run_posted` does.
  std::size_t wait_and_run_posted();
  std::size_t posted_pending() const;

  std::optional<int> exit_status() const;
  std::size_t restarts() const;
  // The system asks the program to end, as a signal would: false when no
  // handler is installed.
  bool request_end();
  // The text a second copy would show, from the notice installed (none
  // without one).
  std::optional<std::string> second_copy_notice();
  // The text a failed setup ended `run` with.
  std::optional<std::string> fatal_error() const;

 private:
  struct Cue {
    ShellOp op;
    std::string text;
    std::optional<std::string> match;
    std::size_t skip;
    std::size_t times;
  };
  struct Posted {
    std::function<void()> work;
    bool* done = nullptr;  // set under the lock when a waiting caller's work has run
  };

  // Records "op first rest" and answers the cued failure, if any; cues with a
  // match compare it with `first`. Callers hold the lock.
  std::optional<std::string> record(ShellOp op, std::string_view first = {},
                                    std::string_view rest = {});
  FakeWindow* find(std::string_view label);
  bool deliver_shortcut(const Shortcut& shortcut, ShortcutState state, const std::function<void()>& first);
  void deliver(std::string_view label, Delivery delivery);
  bool on_main_thread() const;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  FakeShellOptions options_;
  std::thread::id main_thread_;
  std::vector<std::string> calls_;
  std::vector<Cue> cues_;

  CommandHandler command_handler_;
  std::function<void(const std::string&)> close_handler_;
  std::function<void(const PageEvent&)> page_event_handler_;
  std::function<void(const std::string&, const std::string&)> listen_handler_;
  std::function<void(const Shortcut&, ShortcutState)> shortcut_handler_;

  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::map<std::string, std::vector<Delivery>, std::less<>> delivered_;
  std::map<std::string, std::vector<Delivery>, std::less<>> held_;
  std::map<std::pair<std::string, std::uint64_t>, std::vector<std::string>> channels_;
  std::map<std::size_t, Answer> answers_;
  std::size_t next_call_ = 0;

  std::optional<TrayDefinition> tray_;
  std::map<std::string, std::string, std::less<>> refused_accelerators_;
  std::vector<Shortcut> registered_;
  std::vector<Shortcut> taken_;
  // The presses' clock, and the press whose handler runs.
  std::uint32_t press_clock_ = 0;
  std::optional<std::uint32_t> press_at_;
  bool autostart_ = false;
  std::vector<Notification> notifications_;
  std::vector<std::string> opened_;
  std::map<std::string, Asset, std::less<>> assets_;

  std::deque<Posted> posted_;
  std::optional<int> exit_status_;
  std::size_t restarts_ = 0;
  std::function<std::string()> second_copy_notice_;
  std::function<void()> end_request_handler_;
  std::optional<std::string> fatal_error_;
};

}  // namespace talvex::platform
