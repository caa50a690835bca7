#include "platform/linux/gtk/desktop_rules.hpp"

#include <cstdlib>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace talvex::platform::gtk {
namespace {

// X key symbols (X11/keysymdef.h values) of the named keys.
const std::map<std::string_view, unsigned, std::less<>>& named_keys() {
  static const std::map<std::string_view, unsigned, std::less<>> keys = {
      {"Space", 0x20},       {"Enter", 0xff0d},     {"Escape", 0xff1b},   {"Tab", 0xff09},
      {"Backspace", 0xff08}, {"Delete", 0xffff},    {"Insert", 0xff63},   {"Home", 0xff50},
      {"End", 0xff57},       {"PageUp", 0xff55},    {"PageDown", 0xff56}, {"ArrowLeft", 0xff51},
      {"ArrowUp", 0xff52},   {"ArrowRight", 0xff53}, {"ArrowDown", 0xff54}, {"Minus", 0x2d},
      {"Equal", 0x3d},       {"Comma", 0x2c},       {"Period", 0x2e},     {"Slash", 0x2f},
      {"Semicolon", 0x3b},   {"Quote", 0x27},       {"BracketLeft", 0x5b}, {"BracketRight", 0x5d},
      {"Backslash", 0x5c},   {"Backquote", 0x60},   {"PrintScreen", 0xff61}, {"Pause", 0xff13},
      {"Numpad0", 0xffb0},   {"Numpad1", 0xffb1},   {"Numpad2", 0xffb2},  {"Numpad3", 0xffb3},
      {"Numpad4", 0xffb4},   {"Numpad5", 0xffb5},   {"Numpad6", 0xffb6},  {"Numpad7", 0xffb7},
      {"Numpad8", 0xffb8},   {"Numpad9", 0xffb9},
  };
  return keys;
}

std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

std::optional<unsigned> keysym_for_code(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return unsigned(code[3] - 'A' + 'a');
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return unsigned(code[5]);
  }
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24 && code[1] != '0') return 0xffbeu + unsigned(n - 1);
    return std::nullopt;
  }
  const auto it = named_keys().find(code);
  if (it != named_keys().end()) return it->second;
  return std::nullopt;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Accelerator accelerator;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view m = parts[i];
    Modifier bit;
    if (m == "CmdOrCtrl" || m == "CommandOrControl" || m == "Control" || m == "Ctrl") {
      bit = Modifier::control;
    } else if (m == "Alt" || m == "Option") {
      bit = Modifier::alt;
    } else if (m == "Shift") {
      bit = Modifier::shift;
    } else if (m == "Super" || m == "Meta") {
      bit = Modifier::super;
    } else {
      return fail(fmt::format("unknown modifier \"{}\" in \"{}\"", m, text));
    }
    accelerator.modifiers |= static_cast<unsigned>(bit);
  }
  const std::string_view key = parts.back();
  std::optional<unsigned> keysym = keysym_for_code(key);
  // One printable character ("Q", "5", ","), as menus write keys; its X
  // key symbol is its code (letters in lower case).
  if (!keysym && key.size() == 1 && key[0] > ' ' && key[0] < 0x7f) {
    keysym = key[0] >= 'A' && key[0] <= 'Z' ? unsigned(key[0] - 'A' + 'a') : unsigned(key[0]);
  }
  if (!keysym) return fail(fmt::format("unknown key \"{}\" in \"{}\"", key, text));
  accelerator.keysym = *keysym;
  return accelerator;
}

std::string url_origin(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const std::size_t host_end = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, host_end));
}

bool within_origin(std::string_view url, std::string_view origin) {
  if (origin.empty() || !url.starts_with(origin)) return false;
  const std::string_view rest = url.substr(origin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

Result<std::filesystem::path> autostart_entry_path() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return fail("unknown path");
  }
  return base / "autostart" / "com.talvex.app.desktop";
}

std::string autostart_entry(std::string_view name, const std::filesystem::path& program) {
  // The Exec key's quoting: the path in double quotes, with `"`, `` ` ``, `$`
  // and `\` escaped, and `%` doubled (field codes).
  std::string exec = "\"";
  // Each quoting backslash is itself written escaped, as string values are.
  for (char c : program.string()) {
    if (c == '\n' || c == '\r') continue;
    if (c == '"' || c == '`' || c == '$') {
      exec += "\\\\";
      exec += c;
    } else if (c == '\\') {
      exec += "\\\\\\\\";
    } else if (c == '%') {
      exec += "%%";
    } else {
      exec += c;
    }
  }
  exec += '"';
  return fmt::format(
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName={}\nExec={}\nTerminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      name, exec);
}

std::string bridge_script(std::string_view label) {
  return "(() => {\n  const label = " + js_string(label) + R"JS(;
  const handler = window.webkit.messageHandlers.talvex;
  const post = (m) => handler.postMessage(JSON.stringify(m));
  let next = 1;
  const pending = new Map();
  const listeners = new Map();
  const channels = new Map();
  const call = (m) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    post({ ...m, id });
  });
  const done = () => undefined;
  const wire = Object.freeze({
    label,
    invoke: (command, args) => call({ op: "invoke", command, args }),
    listen: (event, here, handler) => call({ op: "listen", event, here: !!here }).then((json) => {
      const id = JSON.parse(json);
      listeners.set(id, handler);
      return id;
    }),
    unlisten: (id) => {
      listeners.delete(id);
      return call({ op: "unlisten", listener: id }).then(done);
    },
    emit: (event, payload) => call({ op: "emit", event, payload }).then(done),
    openChannel: (id, receive) => { channels.set(id, receive); },
    closeChannel: (id) => { channels.delete(id); },
    hideWindow: () => call({ op: "hide" }).then(done),
    startDragging: () => call({ op: "drag" }).then(done),
    openUrl: (url) => call({ op: "open", url }).then(done),
  });
  const receive = (m) => {
    if (m.kind === "reply") {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      (m.ok ? p.resolve : p.reject)(m.json);
    } else if (m.kind === "event") {
      const h = listeners.get(m.listener);
      if (h) h(m.payload);
    } else if (m.kind === "channel") {
      const r = channels.get(m.channel);
      if (r) r(m.index, m.json);
    }
  };
  Object.defineProperty(window, "__TALVEX_SHELL__", { value: wire });
  Object.defineProperty(window, "__talvexShellReceive", { value: receive });
  const ready = () => post({ op: "ready" });
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", ready);
  else ready();
})();
)JS";
}

Result<PageMessage> parse_page_message(std::string_view json) {
  const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
  if (!value.is_object() || !value.contains("op") || !value["op"].is_string()) {
    return fail("not a bridge message");
  }
  PageMessage m;
  m.op = value["op"].get<std::string>();
  auto text = [&](const char* key, std::string& out) {
    if (auto it = value.find(key); it != value.end() && it->is_string()) out = it->get<std::string>();
  };
  auto number = [&](const char* key, std::uint64_t& out) {
    if (auto it = value.find(key); it != value.end() && it->is_number_unsigned()) out = it->get<std::uint64_t>();
  };
  number("id", m.id);
  number("listener", m.listener);
  text("command", m.command);
  text("args", m.args);
  text("event", m.event);
  text("payload", m.payload);
  text("url", m.url);
  if (auto it = value.find("here"); it != value.end() && it->is_boolean()) m.here = it->get<bool>();
  return m;
}

std::string reply_script(std::uint64_t id, bool ok, std::string_view json) {
  nlohmann::json m = {{"kind", "reply"}, {"id", id}, {"ok", ok}, {"json", std::string(json)}};
  return "window.__talvexShellReceive(" + m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

std::string event_script(std::uint64_t listener, std::string_view payload) {
  nlohmann::json m = {{"kind", "event"}, {"listener", listener}, {"payload", std::string(payload)}};
  return "window.__talvexShellReceive(" + m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

std::string channel_script(std::uint64_t channel, std::uint64_t index, std::string_view json) {
  nlohmann::json m = {{"kind", "channel"}, {"channel", channel}, {"index", index}, {"json", std::string(json)}};
  return "window.__talvexShellReceive(" + m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

std::vector<std::string> event_scripts(const PageListeners& listeners, std::string_view label,
                                       std::string_view event, std::string_view payload,
                                       std::string_view to) {
  std::vector<std::string> scripts;
  for (const auto& [id, listener] : listeners) {
    if (listener.event != event) continue;
    if (!to.empty() && listener.here && label != to) continue;
    scripts.push_back(event_script(id, payload));
  }
  return scripts;
}

std::vector<std::string> release_held(std::vector<HeldForPage> held, const PageListeners& listeners,
                                      std::string_view label) {
  std::vector<std::string> scripts;
  for (HeldForPage& item : held) {
    if (!item.event) {
      scripts.push_back(std::move(item.script));
      continue;
    }
    for (std::string& script : event_scripts(listeners, label, *item.event, item.payload, item.to)) {
      scripts.push_back(std::move(script));
    }
  }
  return scripts;
}

}  // namespace talvex::platform::gtk
