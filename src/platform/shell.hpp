#pragma once
// The webview shell: what the backend needs of the program that hosts its
// pages (GTK and WebKitGTK here, Win32 and WebView2 on Windows, the fake of
// fake/shell.* in tests), as one interface of our own. Start-up, the command
// dispatcher, popup placement, hotkeys, tray and the reminders call only
// this; which shell stands behind it they never know.
//
// Rules every implementation keeps:
// - The shell owns one main thread, the event loop's. Window, screen, tray,
//   shortcut, start-at-login, notification and opener calls are made on it;
//   code elsewhere hands them over with `run_on_main_and_wait`. Posting,
//   events and streaming channels may be used from any thread.
// - Every call that can fail answers the platform's own description of the
//   failure as text; callers put it in the "{}" of their error texts.
// - JSON crosses the seam as text (payloads, arguments, answers, channel
//   messages), as it crosses to the pages; the backend reads and writes it.
// - The four windows exist from start to end: a close request is cancelled
//   and the window hidden, so no page is ever unloaded.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json_read.hpp"
#include "os/result.hpp"
#include "base/stream.hpp"
#include "os/app_dirs.hpp"

namespace talvex::platform {

// ---- Screen (physical pixels of the virtual desktop) ----

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct CursorPosition {
  double x = 0;
  double y = 0;
  bool operator==(const CursorPosition&) const = default;
};

// The monitor's full rectangle (not its work area) and its scale factor,
// the monitor's DPI divided by 96.
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// ---- Commands from the pages ----

// Answers one command call once; later answers are dropped. Copies share the
// call, so the answer may come from a task on another thread.
class Responder {
 public:
  // Receives the answer: ok with the result's JSON, or not ok with the JSON
  // of the rejection (the program always rejects with a JSON string).
  using Send = std::function<void(bool ok, std::string json)>;

  explicit Responder(Send send);
  // False when the call was answered already.
  bool resolve(std::string json) const;
  bool reject(std::string json) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  // The argument object's JSON text, as the page sent it.
  std::string args;
  // Label of the calling page's window, and the origin of its document.
  std::string label;
  std::string origin;
  Responder responder;
};

// Answers whether it knew the command. When it did, it has answered the call
// or started the work that will; when it did not, the shell rejects the call
// with `command_not_found` and nothing of the program runs.
using CommandHandler = std::function<bool(CommandCall call)>;

// "Command {} not found", as a JSON string: the rejection of a call that no
// command took. Shared by every shell.
std::string command_not_found(std::string_view name);
// "command {} refused: the calling page is not one of the program's own":
// the refusal of a command called from a document off the program's origin,
// by the shells and the dispatcher alike.
std::string foreign_page_refusal(std::string_view name);

// ---- Events and streaming channels ----

// An event a page emitted itself (to all pages, or to one window's page).
struct PageEvent {
  std::string from_label;
  std::string event;
  std::string payload;  // JSON text
  std::optional<std::string> to_label;
};

// The page's bridge hands a streaming channel to a command as the argument
// {"__channel__": id}, the id a whole number the page chose for this call.
// Errors name it as a "streaming channel", in the readers' style.
json::Read<std::uint64_t> read_channel_arg(const json::Node& node);

// A typed sink over a channel's JSON sink: each item is written as JSON and
// sent, in order. Model pieces and read progress are wired this way alike.
template <class T, class ToJson>
StreamSink<T> json_channel_sink(StreamSink<std::string> channel, ToJson to_json) {
  return [channel = std::move(channel), to_json = std::move(to_json)](const T& item) {
    channel(to_json(item));
  };
}

// ---- Tray ----

// Pixels in RGBA order, row by row.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const Image&) const = default;
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  // In the menu facility's syntax ("CmdOrCtrl+Q", "Control+Alt+KeyA").
  std::optional<std::string> accelerator;
};
struct MenuSeparator {};
// The facility's own About item: its default text, answered by the facility.
struct MenuAbout {};
using MenuEntry = std::variant<MenuItem, MenuSeparator, MenuAbout>;

struct TrayDefinition {
  Image icon;
  std::string tooltip;
  std::vector<MenuEntry> menu;
  // Called on the main thread with the id of the chosen item.
  std::function<void(const std::string& id)> on_menu_item;
  // Called once on the main thread when no tray host has taken the icon a
  // few seconds after it was created (a desktop without one): nothing of the
  // program is visible then. Shells whose tray always shows never call it.
  std::function<void()> on_unavailable;
};

// ---- Global shortcuts ----

enum class Modifier : unsigned {
  alt = 1u << 0,
  control = 1u << 1,
  shift = 1u << 2,
  super = 1u << 3,  // the Windows key
};

// A set of modifiers and one key, named by its KeyboardEvent `code`
// ("KeyA", "F9"). Equal when both sets and keys are equal.
struct Shortcut {
  unsigned modifiers = 0;  // bits of Modifier
  std::string key;
  bool has(Modifier m) const { return (modifiers & static_cast<unsigned>(m)) != 0; }
  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { pressed, released };

// A combination the system does not grant (another program holds it, or this
// shell has it already) is refused with this text; other failures carry the
// platform's own.
inline constexpr std::string_view SHORTCUT_IN_USE = "that shortcut is unavailable (already in use)";

// ---- Notifications ----

struct Notification {
  std::string title;
  std::string body;
  // The one action button: its label, and the argument its press reports.
  std::string action_label;
  std::string action_argument;
  // Called on any thread (the notification system's) with the activation's
  // argument: the button's, empty for a click on the notification itself,
  // NOTIFICATION_CLOSED when it was dismissed (where the platform says so).
  std::function<void(const std::string& argument)> on_activated;
};

inline constexpr std::string_view NOTIFICATION_CLOSED = "__closed";

// ---- The opener ----

// Whether the opener may hand `url` to the system: it must begin with
// "http://", "https://", "mailto:" or "tel:" (the scheme as written, letter
// case included). Links clicked in a page and the pages' own open calls go
// through the same rule.
bool opener_allows(std::string_view url);
// Success, or "url not allowed: {}" with the URL. Every shell checks with it
// before it opens anything.
Status check_opener_url(std::string_view url);

// ---- Embedded assets ----

struct Asset {
  std::string bytes;  // as served: decompressed
  std::string mime_type;
};

// ---- The shell ----

class Shell {
 public:
  Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  virtual ~Shell() = default;

  // --- Lifecycle ---
  // The handlers are installed before `run`.
  virtual void set_command_handler(CommandHandler handler) = 0;
  // Called with the label after a close request was turned into hiding.
  virtual void set_close_handler(std::function<void(const std::string& label)> handler) = 0;
  virtual void set_page_event_handler(std::function<void(const PageEvent& event)> handler) = 0;
  // Called once a page of ours listens for an event (its listener in place,
  // on the main thread): what went out while the page could not hear it
  // may be sent again.
  virtual void set_listen_handler(
      std::function<void(const std::string& label, const std::string& event)> handler) = 0;
  // What a copy that finds another one running tells the user beside its
  // refusal on standard error: `run` calls it then (before anything of this
  // copy starts) and shows the text as a notification (on Windows in a
  // message box). It only reads: the refused copy writes nothing.
  virtual void set_second_copy_notice(std::function<std::string()> notice) = 0;
  // Called on the main thread when the system asks the program to end (on
  // Linux SIGTERM, as a session's logout sends, and SIGINT): the program
  // ends as its Quit does. Without a handler the shell ends its loop with
  // status 0. A GUI program on Windows has no console whose Ctrl+C or close
  // would ask: that shell keeps the default, which ignores the handler.
  virtual void set_end_request_handler(std::function<void()> handler) { (void)handler; }
  // Creates every window hidden, runs `setup` on the main thread, then serves
  // the event loop until `exit` or `restart`; answers the exit status. A
  // failed setup ends it at once: its text goes to standard error.
  virtual int run(std::function<Status()> setup) = 0;
  // From any thread: `work` runs later on the main thread. Fails when the
  // loop cannot take it (it has ended).
  virtual Status post_to_main(std::function<void()> work) = 0;
  // From any thread: runs `work` on the main thread and returns when it has
  // run (at once, inline, when called on the main thread).
  virtual Status run_on_main_and_wait(std::function<void()> work) = 0;
  // End the loop when the current handler returns: `exit` with the status,
  // `restart` after starting the program anew, once this process has let go
  // of what the new one takes (its hotkeys).
  virtual void exit(int status) = 0;
  virtual void restart() = 0;

  // --- Windows by label ---
  virtual bool has_window(std::string_view label) = 0;
  virtual Result<bool> is_visible(std::string_view label) = 0;
  virtual Result<bool> is_focused(std::string_view label) = 0;
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  virtual Status focus(std::string_view label) = 0;
  // While the handler of a shortcut's press runs: whether the window was
  // shown and focused when the press began and has been hidden since. An X
  // hotkey's key grab makes the window's page see a loss of focus, and on a
  // busy machine the page's hide on it can come before the press is
  // handled. False outside a press's handler, and where a press takes no
  // focus (Windows' hotkeys).
  virtual bool hidden_during_press(std::string_view label) {
    (void)label;
    return false;
  }
  // The window's outer top-left corner.
  virtual Status set_position(std::string_view label, PhysicalPosition position) = 0;
  // Moves the window with the mouse while its button is held (a page's drag
  // region).
  virtual Status start_dragging(std::string_view label) = 0;

  // --- Screen ---
  virtual Result<CursorPosition> cursor_position() = 0;
  // In the order the system enumerates them.
  virtual Result<std::vector<Monitor>> monitors() = 0;

  // --- Events (any thread) ---
  // The payload is JSON text ("null" for none). An event for a page that has
  // not reported ready is held and delivered, in order, once it has.
  virtual Status emit_all(std::string_view event, std::string payload) = 0;
  virtual Status emit_to(std::string_view label, std::string_view event, std::string payload) = 0;
  // The sink sends each JSON text to channel `id` of the page in `label`, in
  // order; it is safe from any thread.
  virtual StreamSink<std::string> channel(std::string_view label, std::uint64_t id) = 0;
  // The origin the program's own pages are served from; only they may call
  // commands.
  virtual std::string app_origin() = 0;

  // --- Tray ---
  // The application's default window icon, if it has one.
  virtual std::optional<Image> default_window_icon() = 0;
  // Success, or the menu facility's reason for refusing the accelerator.
  virtual Status check_accelerator(std::string_view accelerator) = 0;
  // One tray icon for the life of the process.
  virtual Status create_tray(TrayDefinition definition) = 0;
  virtual Status set_menu_item_text(std::string_view id, std::string_view text) = 0;
  virtual Status set_tray_tooltip(std::string_view text) = 0;

  // --- Global shortcuts ---
  // One handler for every press and release of every registered shortcut,
  // called on the main thread. A platform that reports no releases sends
  // presses only.
  virtual void set_shortcut_handler(
      std::function<void(const Shortcut& shortcut, ShortcutState state)> handler) = 0;
  virtual Status register_shortcut(const Shortcut& shortcut) = 0;
  virtual Status unregister_shortcut(const Shortcut& shortcut) = 0;

  // --- Start at login (the current user's, no extra arguments) ---
  virtual Result<bool> is_autostart_enabled() = 0;
  virtual Status enable_autostart() = 0;
  virtual Status disable_autostart() = 0;

  // --- Notifications, the opener, the assets ---
  virtual Status show_notification(Notification notification) = 0;
  // Refused with `check_opener_url`'s text before anything is opened.
  virtual Status open_url(std::string_view url) = 0;
  // Exact path with its leading "/".
  virtual Result<Asset> asset(std::string_view path) = 0;
};

// The shell's application handle, as far as the backend needs it: the
// application's folders and the shell. Cheap to copy; clones go to tasks and
// handlers. A handle made without a shell serves the work that needs only
// the folders (the configuration store, before the shell exists).
class AppHandle {
 public:
  explicit AppHandle(os::AppDirs dirs) : dirs_(std::move(dirs)) {}
  AppHandle(os::AppDirs dirs, Shell& shell) : dirs_(std::move(dirs)), shell_(&shell) {}

  const os::AppDirs& dirs() const { return dirs_; }
  bool has_shell() const { return shell_ != nullptr; }
  // Only on a handle made with a shell: that is a programming error.
  Shell& shell() const {
    if (shell_ == nullptr) throw std::logic_error("application handle without a shell");
    return *shell_;
  }

 private:
  os::AppDirs dirs_;
  Shell* shell_ = nullptr;
};

}  // namespace talvex::platform
