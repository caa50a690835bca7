#pragma once
// The pure rules every desktop shell shares, apart from any window system:
// the menu facility's accelerator syntax, origins of URLs, and the bridge
// script with the messages that cross it, the answers sent back, and the
// events a page holds until it reports ready.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/shell.hpp"

namespace talvex::platform {

// An accelerator: modifier bits and the key as the shell's own key number
// (an X key symbol, a Windows virtual key).
struct Accelerator {
  unsigned modifiers = 0;  // bits of Modifier
  unsigned key = 0;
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

}  // namespace talvex::platform
