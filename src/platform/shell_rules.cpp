#include "platform/shell_rules.hpp"

#include <atomic>
#include <iterator>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/echo.hpp"
#include "base/json_read.hpp"
#include "base/log.hpp"

namespace talvex::platform {
namespace {

std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// The shell operation a bridge op calls, by its grant name ("" for none).
std::string_view page_operation(std::string_view op) {
  if (op == "listen") return OP_LISTEN;
  if (op == "unlisten") return OP_UNLISTEN;
  if (op == "emit") return OP_EMIT;
  if (op == "hide") return OP_HIDE;
  if (op == "drag") return OP_START_DRAGGING;
  if (op == "open") return OP_OPEN_URL;
  return {};
}

}  // namespace

std::string malformed_message_error(std::string_view reason) {
  return fmt::format("malformed bridge message: {}", reason);
}

Result<Accelerator> parse_accelerator(std::string_view text, AcceleratorKey key_of) {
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
      return fail(fmt::format("unknown modifier \"{}\" in \"{}\"", echo(m), echo(text)));
    }
    accelerator.modifiers |= static_cast<unsigned>(bit);
  }
  const std::string_view key = parts.back();
  const std::optional<unsigned> number = key.empty() ? std::nullopt : key_of(key);
  if (!number) return fail(fmt::format("unknown key \"{}\" in \"{}\"", echo(key), echo(text)));
  accelerator.key = *number;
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

std::string bridge_script(std::string_view label, std::string_view message_port) {
  return "(() => {\n  const label = " + js_string(label) + ";\n  const handler = " + std::string(message_port) + R"JS(;
  const post = (m) => handler.postMessage(JSON.stringify(m));
  let next = 1;
  let showing = 0;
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
    hideWindow: () => call({ op: "hide", showing }).then(done),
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
      if (r) r(m.index, "value" in m ? JSON.stringify(m.value) : m.json);
    } else if (m.kind === "showing") {
      showing = m.showing;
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

Result<PageMessage, MalformedMessage> parse_page_message(std::string_view json) {
  const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
  if (!value.is_object() || !value.contains("op") || !value["op"].is_string()) {
    return fail(MalformedMessage{"not a bridge message", std::nullopt});
  }
  PageMessage m;
  m.op = value["op"].get<std::string>();
  // The bridge sends each key with one type only; anything else is not the
  // page's, and taking it anyway (a fraction as 0, an object as no
  // arguments) would run what the page never asked for.
  std::optional<std::string> wrong;
  auto text = [&](const char* key, std::string& out) {
    auto it = value.find(key);
    if (it == value.end()) return;
    if (it->is_string()) {
      out = it->get<std::string>();
    } else if (!wrong) {
      wrong = fmt::format("`{}` is not a string", key);
    }
  };
  auto number = [&](const char* key, std::uint64_t& out) -> bool {
    auto it = value.find(key);
    if (it == value.end()) return false;
    if (it->is_number_unsigned()) {
      out = it->get<std::uint64_t>();
      return true;
    }
    if (!wrong) wrong = fmt::format("`{}` is not a whole number below 2^64", key);
    return false;
  };
  const bool has_id = number("id", m.id);
  std::optional<std::uint64_t> usable_id;
  if (has_id) usable_id = m.id;
  if (!has_id && m.op != "ready" && !wrong) wrong = "`id` is missing";
  number("listener", m.listener);
  number("showing", m.showing);
  text("command", m.command);
  text("args", m.args);
  text("event", m.event);
  text("payload", m.payload);
  text("url", m.url);
  if (auto it = value.find("here"); it != value.end()) {
    if (it->is_boolean()) {
      m.here = it->get<bool>();
    } else if (!wrong) {
      wrong = "`here` is not a boolean";
    }
  }
  if (wrong) return fail(MalformedMessage{std::move(*wrong), usable_id});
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

std::string showing_script(std::uint64_t showing) {
  return R"(window.__talvexShellReceive({"kind":"showing","showing":)" + std::to_string(showing) + "})";
}

std::string channel_script(std::uint64_t channel, std::uint64_t index, std::string_view json) {
  // A message that is JSON goes in as the value it is (JSON is script), so
  // a streamed piece is encoded once; anything else keeps the text form.
  if (!json::is_json_text(json)) {
    nlohmann::json m = {{"kind", "channel"}, {"channel", channel}, {"index", index}, {"json", std::string(json)}};
    return "window.__talvexShellReceive(" + m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
  }
  static constexpr std::string_view HEAD = R"(window.__talvexShellReceive({"kind":"channel","channel":)";
  std::string out;
  out.reserve(HEAD.size() + 2 * 20 + 12 + json.size() + 2);
  out += HEAD;
  fmt::format_to(std::back_inserter(out), R"({},"index":{},"value":)", channel, index);
  out += json;
  out += "})";
  return out;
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

void send_to_page(PageState& page, std::string script, const RunScript& run) {
  if (!page.ready) {
    page.held.push_back({std::move(script), std::nullopt, {}, {}});
    return;
  }
  run(std::move(script));
}

void page_shown(PageState& page, const RunScript& run) {
  ++page.showing;
  // A page not ready yet hears it once it is.
  if (page.ready) run(showing_script(page.showing));
}

bool hidden_during_press(const std::optional<WindowHide>& hide, std::uint32_t press_at, std::uint32_t now) {
  // Both measured back from now, so that the clock's wrapping never makes a
  // hide of long ago look recent.
  return hide && hide->focused && std::uint32_t(now - hide->at) <= std::uint32_t(now - press_at);
}

void deliver_to_page(PageState& page, std::string_view event, const std::string& payload, std::string_view to,
                     const RunScript& run) {
  if (!page.ready) {
    page.held.push_back({{}, std::string(event), payload, std::string(to)});
    return;
  }
  for (std::string& script : event_scripts(page.listeners, page.label, event, payload, to)) run(std::move(script));
}

PageCalls shell_page_calls(const ShellPageHooks& hooks, std::string label, std::string origin, RunScript run) {
  PageCalls calls;
  calls.run = std::move(run);
  calls.invoke = [&hooks, label, origin](std::uint64_t id, const std::string& command, const std::string& args) {
    Shell& shell = hooks.shell;
    Responder responder([&shell, reply = hooks.reply, label, id](bool ok, std::string json) {
      (void)shell.post_to_main([reply, label, id, ok, json = std::move(json)] { reply(label, id, ok, json); });
    });
    if (!hooks.commands || !hooks.commands(CommandCall{command, args, label, origin, responder})) {
      responder.reject(command_not_found(command));
    }
  };
  calls.emit = [&hooks, label](const std::string& event, const std::string& payload) {
    hooks.deliver(event, payload, {});
    if (hooks.page_events) hooks.page_events(PageEvent{label, event, payload, std::nullopt});
  };
  calls.listened = [&hooks, label](const std::string& event) {
    if (hooks.listens) hooks.listens(label, event);
  };
  calls.hide = [&hooks, label] { return hooks.shell.hide(label); };
  calls.drag = [&hooks, label] { return hooks.shell.start_dragging(label); };
  calls.open = [&hooks](const std::string& url) { return hooks.shell.open_url(url); };
  return calls;
}

Status post_page_event(Shell& shell, const ShellPageHooks& hooks, std::string_view event, std::string payload,
                       std::string_view to) {
  return shell.post_to_main(
      [deliver = hooks.deliver, event = std::string(event), payload = std::move(payload), to = std::string(to)] {
        deliver(event, payload, to);
      });
}

StreamSink<std::string> page_channel(Shell& shell, std::string label, std::uint64_t id,
                                     std::function<void(const std::string& label, std::string script)> send) {
  struct Channel {
    Channel(std::string label, std::uint64_t id,
            std::function<void(const std::string& label, std::string script)> send)
        : label(std::move(label)), id(id), send(std::move(send)) {}
    std::string label;
    std::uint64_t id;
    std::function<void(const std::string& label, std::string script)> send;
    std::atomic<std::uint64_t> next{0};
  };
  auto channel = std::make_shared<Channel>(std::move(label), id, std::move(send));
  // The script is made on the sending thread, so that the main thread gets
  // one text to run and nothing else to copy.
  return [&shell, channel](const std::string& json) {
    std::string script = channel_script(channel->id, channel->next.fetch_add(1), json);
    (void)shell.post_to_main(
        [channel, script = std::move(script)]() mutable { channel->send(channel->label, std::move(script)); });
  };
}

std::string dispatch_page_message(PageState& page, std::string_view json, std::string_view origin,
                                  std::string_view app_origin, const AppContext& context,
                                  std::uint64_t& next_listener, const PageCalls& calls) {
  Result<PageMessage, MalformedMessage> parsed = parse_page_message(json);
  if (!parsed) {
    const MalformedMessage& bad = parsed.error();
    if (bad.id) {
      calls.run(reply_script(*bad.id, false, js_string(malformed_message_error(bad.reason))));
    } else {
      log::warn(SHELL_RULES_LOG_TARGET, "dropped a message of window {}: {}", page.label,
                malformed_message_error(bad.reason));
    }
    return {};
  }
  PageMessage& m = *parsed;
  auto reply = [&](bool ok, std::string_view answer) { calls.run(reply_script(m.id, ok, answer)); };
  const std::string_view operation = page_operation(m.op);
  // A document outside our origin gets nothing: not even its "ready", which
  // would hand it what waits for our own page.
  if (origin != app_origin) {
    if (m.op == "invoke") {
      reply(false, js_string(foreign_page_refusal(m.command)));
    } else if (m.op != "ready") {
      const std::string_view what = operation.empty() ? std::string_view(m.op) : operation;
      reply(false, js_string(fmt::format("{} not allowed from {}", echo(what), echo(origin))));
    }
    return m.op;
  }
  if (m.op == "ready") {
    page.ready = true;
    std::vector<HeldForPage> held = std::move(page.held);
    page.held.clear();
    for (std::string& script : release_held(std::move(held), page.listeners, page.label)) {
      send_to_page(page, std::move(script), calls.run);
    }
    // A document loaded anew learns which showing it is in.
    if (page.showing != 0) send_to_page(page, showing_script(page.showing), calls.run);
    return m.op;
  }
  if (m.op == "invoke") {
    calls.invoke(m.id, m.command, m.args.empty() ? "{}" : m.args);
    return m.op;
  }
  if (operation.empty()) {
    reply(false, js_string(fmt::format("unknown operation {}", echo(m.op))));
    return m.op;
  }
  // The shell's own operations only as granted.
  if (Status s = check_shell_call(context, operation, page.label); !s) {
    reply(false, js_string(s.error()));
    return m.op;
  }
  if (m.op == "listen") {
    const std::uint64_t listener = next_listener++;
    page.listeners[listener] = {m.event, m.here};
    reply(true, std::to_string(listener));
    if (calls.listened) calls.listened(m.event);
  } else if (m.op == "unlisten") {
    page.listeners.erase(m.listener);
    reply(true, "null");
  } else if (m.op == "emit") {
    const std::string payload = m.payload.empty() ? "null" : m.payload;
    reply(true, "null");
    calls.emit(m.event, payload);
  } else if (m.op == "hide" && m.showing < page.showing) {
    // Asked during an earlier showing: done already.
    reply(true, "null");
  } else {
    // A URL outside the opener's scope is refused before anything opens it.
    Status s = m.op == "hide"   ? calls.hide()
               : m.op == "drag" ? calls.drag()
               : !opener_scope_allows(context, m.url) ? Status(fail(fmt::format("url not allowed: {}", echo(m.url))))
                                                       : calls.open(m.url);
    reply(s.ok(), s ? "null" : js_string(s.error()));
  }
  return m.op;
}

}  // namespace talvex::platform
