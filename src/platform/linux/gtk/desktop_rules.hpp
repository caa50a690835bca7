#pragma once
// The pure rules of the desktop shell, apart from GTK and X: key names to
// X key symbols, the menu facility's accelerator syntax, origins of URLs,
// the start-at-login entry, and the bridge script with the messages that
// cross it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_read.hpp"
#include "base/result.hpp"
#include "platform/shell.hpp"

namespace talvex::platform::gtk {

// The X key symbol of a KeyboardEvent code ("KeyA", "F9", "Space").
std::optional<unsigned> keysym_for_code(std::string_view code);

struct Accelerator {
  unsigned modifiers = 0;  // bits of Modifier
  unsigned keysym = 0;
};
// "CmdOrCtrl+Q", "Control+Alt+KeyA": modifiers joined by "+", the key last.
Result<Accelerator> parse_accelerator(std::string_view text);

// "scheme://host[:port]" of an absolute URL; empty when it has none.
std::string url_origin(std::string_view url);
// Whether `url` stays within `origin` (the origin itself, or a path, query
// or fragment under it).
bool within_origin(std::string_view url, std::string_view origin);

// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) joined with the
// entry's name; "unknown path" without either.
Result<std::filesystem::path> autostart_entry_path();
// The entry that starts `program` at login, quoted for the Exec key.
std::string autostart_entry(std::string_view name, const std::filesystem::path& program);

// The script every page runs before its own: `window.__TALVEX_SHELL__` for
// the window `label`.
std::string bridge_script(std::string_view label);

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
};
Result<PageMessage> parse_page_message(std::string_view json);

// The scripts that answer a page: a call's answer, an event for one of its
// listeners, a channel message.
std::string reply_script(std::uint64_t id, bool ok, std::string_view json);
std::string event_script(std::uint64_t listener, std::string_view payload);
std::string channel_script(std::uint64_t channel, std::uint64_t index, std::string_view json);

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
// which goes to the listeners the page has registered by then (a page
// listens before it reports ready, so an event sent while it loaded is
// heard once).
struct HeldForPage {
  std::string script;
  std::optional<std::string> event;
  std::string payload;
  std::string to;
};
std::vector<std::string> release_held(std::vector<HeldForPage> held, const PageListeners& listeners,
                                      std::string_view label);

}  // namespace talvex::platform::gtk
