#pragma once
// The pure rules every desktop shell shares, apart from any window system:
// the menu facility's accelerator syntax, origins of URLs, and the bridge
// script with the messages that cross it, the answers sent back, and the
// events a page holds until it reports ready.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.hpp"
#include "platform/app_context.hpp"
#include "platform/shell.hpp"

namespace talvex::platform {

// An accelerator: modifier bits and the key as the shell's own key number
// (an X key symbol, a Windows virtual key).
struct Accelerator {
  unsigned modifiers = 0;  // bits of Modifier
  unsigned key = 0;
  bool operator==(const Accelerator&) const = default;
};
// The shell's key number of an accelerator's key text: a KeyboardEvent code
// ("KeyA", "F9") or one printable character ("Q", ","), as menus write keys.
using AcceleratorKey = std::optional<unsigned> (*)(std::string_view key);
// "CmdOrCtrl+Q", "Control+Alt+KeyA": modifiers joined by "+", the key last.
Result<Accelerator> parse_accelerator(std::string_view text, AcceleratorKey key_of);

// "scheme://host[:port]" of an absolute URL; empty when it has none.
std::string url_origin(std::string_view url);
// Whether `url` stays within `origin` (the origin itself, or a path, query
// or fragment under it).
bool within_origin(std::string_view url, std::string_view origin);

// The script every page runs before its own: `window.__TALVEX_SHELL__` for
// the window `label`. `message_port` is the script expression of the web
// view's object whose `postMessage` takes the message as JSON text.
std::string bridge_script(std::string_view label, std::string_view message_port);

// What a page sends through its bridge.
struct PageMessage {
  std::string op;  // invoke, listen, unlisten, emit, hide, drag, open, ready
  std::uint64_t id = 0;
  std::string command;
  std::string args;
  std::string event;
  std::string payload;
  bool here = false;
  std::uint64_t listener = 0;
  std::string url;
  // A hide's: the window's showing the page had last heard of.
  std::uint64_t showing = 0;
};
// A message the bridge would never send: not an object with a text `op`,
// an `id` (required but for "ready") or `listener` that is no whole number
// below 2^64, or a key of another type than the bridge gives it. `id` when
// the message carried a usable one, to answer it by.
struct MalformedMessage {
  std::string reason;
  std::optional<std::uint64_t> id;
};
Result<PageMessage, MalformedMessage> parse_page_message(std::string_view json);
// "malformed bridge message: {reason}", the answer to such a message.
std::string malformed_message_error(std::string_view reason);

inline constexpr std::string_view SHELL_RULES_LOG_TARGET = "talvex_lib::shell_rules";

// The scripts that answer a page: a call's answer, an event for one of its
// listeners, a channel message.
std::string reply_script(std::uint64_t id, bool ok, std::string_view json);
std::string event_script(std::uint64_t listener, std::string_view payload);
std::string channel_script(std::uint64_t channel, std::uint64_t index, std::string_view json);
// Tells the page the number of its window's latest showing.
std::string showing_script(std::uint64_t showing);

// A page's event listeners, by the shell's listener id; `here` listens to
// events sent to its own window or to all, not to those sent elsewhere.
struct PageListener {
  std::string event;
  bool here = false;
};
using PageListeners = std::map<std::uint64_t, PageListener>;

// The event scripts for the listeners of the page `label` that `event`
// reaches (`to` empty when it is sent to every window).
std::vector<std::string> event_scripts(const PageListeners& listeners, std::string_view label,
                                       std::string_view event, std::string_view payload,
                                       std::string_view to);

// What waits for a page to report ready, in order: a script, or an event,
// which goes to the listeners the page has registered by then. A view that
// comes to listen later has not heard it: the shell's listen handler may
// send it again.
struct HeldForPage {
  std::string script;
  std::optional<std::string> event;
  std::string payload;
  std::string to;
};
std::vector<std::string> release_held(std::vector<HeldForPage> held, const PageListeners& listeners,
                                      std::string_view label);

// One page as every shell keeps it: whether its document has reported
// ready, its listeners, and what waits for it meanwhile.
struct PageState {
  std::string label;
  bool ready = false;
  PageListeners listeners;
  std::vector<HeldForPage> held;
  // The window's showings so far (each time it went from hidden to shown).
  std::uint64_t showing = 0;
};

// Runs a script in the page's document now.
using RunScript = std::function<void(std::string script)>;

// A script for the page, in order: run now once the page is ready, held
// until then.
void send_to_page(PageState& page, std::string script, const RunScript& run);
// The hidden window of the page is being shown: a new showing, told to the
// page (in order with its other scripts; once ready, to a page not ready). A hide the page asks for during
// an earlier showing (its blur when that showing was hidden, answered late
// on a busy machine) is void in this one: it would hide the window the user
// has just brought up.
void page_shown(PageState& page, const RunScript& run);
// An event for the page (`to` empty when it goes to every window): to the
// listeners it reaches, or held while the page loads.
void deliver_to_page(PageState& page, std::string_view event, const std::string& payload, std::string_view to,
                     const RunScript& run);

// A window's latest hide as its shell saw it: when, on the clock its
// shortcut presses are stamped with (the X server's milliseconds, which
// wrap at 2^32), and whether the window still held the keyboard's focus.
struct WindowHide {
  std::uint32_t at = 0;
  bool focused = false;
};
// Whether the window `hide` hid was shown and focused when the press
// stamped `press_at` began: hidden since (between the press and `now`, the
// clock's time as the press is handled), the focus still its own. A key
// grab (X) makes the page see a loss of focus although the focus stays, and
// on a busy machine the page's hide on that loss can come before the press
// is handled: it is the press's own hide then. A real loss of focus moves
// the focus away first.
bool hidden_during_press(const std::optional<WindowHide>& hide, std::uint32_t press_at, std::uint32_t now);

// What the dispatch of a page's messages asks of its shell, on the main
// thread.
struct PageCalls {
  // Answers go to the document that asked, ready or not.
  RunScript run;
  // A command call (its arguments "{}" when the page sent none); the shell
  // answers it through a responder of its own.
  std::function<void(std::uint64_t id, const std::string& command, const std::string& args)> invoke;
  // An event the page emitted, to be delivered to every page and reported.
  std::function<void(const std::string& event, const std::string& payload)> emit;
  // The page listens for an event now, its listener registered and answered.
  std::function<void(const std::string& event)> listened;
  std::function<Status()> hide;
  std::function<Status()> drag;
  std::function<Status(const std::string& url)> open;
};

// What the page calls that every desktop shell makes alike need of it: its
// seam (hide, drag, open, and the main thread the answers go back on), its
// handlers, and the way to its pages.
struct ShellPageHooks {
  Shell& shell;
  const CommandHandler& commands;
  const std::function<void(const PageEvent&)>& page_events;
  const std::function<void(const std::string& label, const std::string& event)>& listens;
  // To the listeners of every page an event reaches (`to` empty: all).
  std::function<void(std::string_view event, const std::string& payload, std::string_view to)> deliver;
  // A command's answer for the page of `label`, on the main thread.
  std::function<void(const std::string& label, std::uint64_t id, bool ok, const std::string& json)> reply;
};

// The page calls of the window `label` whose document is on `origin`:
// commands to the handler (unknown ones refused with `command_not_found`),
// answered on the main thread; an emitted event to every page and reported;
// the window and opener operations through the seam. Used while `hooks`
// lives (one dispatch).
PageCalls shell_page_calls(const ShellPageHooks& hooks, std::string label, std::string origin, RunScript run);

// From any thread: an event for the pages (`to` empty: every window),
// delivered on the main thread.
Status post_page_event(Shell& shell, const ShellPageHooks& hooks, std::string_view event, std::string payload,
                       std::string_view to);
// From any thread: a streaming channel's sink, each message numbered in
// order and sent, on the main thread, as a script to the page of `label`.
StreamSink<std::string> page_channel(Shell& shell, std::string label, std::uint64_t id,
                                     std::function<void(const std::string& label, std::string script)> send);

// Dispatches one message of the page's bridge, as every shell does. Nothing
// from a document off `app_origin` is taken ("ready" included; the others
// are refused). From ours: "ready" releases what was held; "invoke" goes to
// the commands; the shell's own operations as granted to the window, each
// answered, a listener once in place reported (`listened`). A malformed message runs nothing: it is answered with
// malformed_message_error when it has a usable id, else dropped with a Warn
// record. Answers the message's op ("" when it is none or malformed).
std::string dispatch_page_message(PageState& page, std::string_view json, std::string_view origin,
                                  std::string_view app_origin, const AppContext& context,
                                  std::uint64_t& next_listener, const PageCalls& calls);

}  // namespace talvex::platform
