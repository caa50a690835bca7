#include "shell/dispatcher.hpp"

#include <exception>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "ai/ai_action.hpp"
#include "base/json_read.hpp"
#include "base/json_write.hpp"
#include "channels/registry.hpp"
#include "config/config_store.hpp"
#include "shell/app.hpp"
#include "shell/app_log.hpp"
#include "shell/chat_commands.hpp"
#include "shell/commands.hpp"
#include "shell/hotkeys.hpp"
#include "shell/popup.hpp"

namespace talvex::shell {
namespace {

using platform::CommandCall;

enum class Runs { loop, task };
enum class Injected { generation, detected };

// The answer's JSON text, or the error text that rejects the call.
using Body = std::function<Result<std::string>(App& app, const CommandCall& call, Args& args)>;

struct Command {
  std::string_view name;
  Runs runs;
  std::vector<Injected> injected;
  std::vector<ArgSpec> args;
  Body body;
};

const std::string JSON_NULL = "null";
const std::string JSON_TRUE = "true";

std::string json_string(std::string_view text) {
  return json::to_compact(nlohmann::json(std::string(text)));
}

Result<std::string> null_or(Status status) {
  if (!status) return fail(std::move(status).error());
  return JSON_NULL;
}

std::string log_records_json(const std::vector<LogRecord>& records) {
  json::Ordered list = json::Ordered::array();
  for (const LogRecord& record : records) list.push_back(serialize_log_record(record));
  return json::to_compact(list);
}

std::vector<Command> build_table() {
  using K = ArgKind;
  std::vector<Command> t;
  auto loop = [&](std::string_view name, std::vector<Injected> injected, std::vector<ArgSpec> args,
                  Body body) {
    t.push_back({name, Runs::loop, std::move(injected), std::move(args), std::move(body)});
  };
  auto task = [&](std::string_view name, std::vector<Injected> injected, std::vector<ArgSpec> args,
                  Body body) {
    t.push_back({name, Runs::task, std::move(injected), std::move(args), std::move(body)});
  };

  loop("greet", {}, {{"name", K::text}},
       [](App&, const CommandCall&, Args& a) -> Result<std::string> {
         return json_string(greet(a.text(0)));
       });
  loop("is_windows", {}, {}, [](App&, const CommandCall&, Args&) -> Result<std::string> {
    return JSON_TRUE;
  });
  loop("ax_permission", {}, {}, [](App&, const CommandCall&, Args&) -> Result<std::string> {
    return JSON_TRUE;
  });
  loop("open_accessibility_settings", {}, {},
       [](App&, const CommandCall&, Args&) -> Result<std::string> { return JSON_NULL; });
  loop("open_notification_settings", {}, {},
       [](App& app, const CommandCall&, Args&) -> Result<std::string> {
         open_notification_settings(app);
         return JSON_NULL;
       });
  loop("load_config", {}, {}, [](App& app, const CommandCall&, Args&) -> Result<std::string> {
    return config_to_compact(load_app_config(app.handle));
  });
  loop("save_config", {}, {{"config", K::config}},
       [](App& app, const CommandCall&, Args& a) { return null_or(save_config(app, a.config(0))); });
  loop("rebind_hotkey", {}, {{"hotkey", K::hotkey}},
       [](App& app, const CommandCall&, Args& a) {
         return null_or(rebind_hotkey(app, a.hotkey(0)));
       });
  loop("rebind_reminder_hotkey", {}, {{"hotkey", K::hotkey}},
       [](App& app, const CommandCall&, Args& a) {
         return null_or(rebind_reminder_hotkey(app, a.hotkey(0)));
       });
  loop("get_detected_source", {Injected::detected}, {},
       [](App& app, const CommandCall&, Args&) -> Result<std::string> {
         std::optional<std::string> source = get_detected_source(app);
         return source ? json_string(*source) : JSON_NULL;
       });
  loop("set_last_source", {}, {{"source", K::text}},
       [](App& app, const CommandCall&, Args& a) {
         return null_or(set_last_source(app, a.text(0)));
       });
  loop("list_channels", {}, {}, [](App&, const CommandCall&, Args&) -> Result<std::string> {
    return list_channels_text();
  });
  loop("begin_generation", {Injected::generation}, {},
       [](App& app, const CommandCall&, Args&) -> Result<std::string> {
         return std::to_string(begin_generation(app));
       });
  loop("cancel_generation", {Injected::generation}, {},
       [](App& app, const CommandCall&, Args&) -> Result<std::string> {
         cancel_generation(app);
         return JSON_NULL;
       });
  task("read_conversation", {}, {{"app", K::text}, {"scope", K::optional_text}},
       [](App&, const CommandCall&, Args& a) {
         return run_work_item("read_conversation",
                              [source = a.text(0), scope = a.optional_text(1).value_or("auto")] {
                                return read_conversation_blocking(source, scope);
                              });
       });
  task("read_thread_full", {Injected::generation},
       {{"generation", K::whole_number}, {"target", K::optional_text}, {"onProgress", K::channel}},
       [](App& app, const CommandCall&, Args& a) {
         // The target is taken and not consulted: the full read is Slack's.
         return run_work_item("read_thread_full", [counter = app.states.generation,
                                                   progress = a.channel(2),
                                                   generation = a.number(0)] {
           return read_thread_full_blocking(counter, progress, generation);
         });
       });
  task("insert_text", {},
       {{"app", K::text}, {"text", K::text}, {"scope", K::optional_text},
        {"group", K::optional_bool}},
       [](App&, const CommandCall&, Args& a) {
         return run_work_item("insert_text", [source = a.text(0), text = a.text(1),
                                              scope = a.optional_text(2).value_or("auto"),
                                              group = a.optional_bool(3).value_or(false)] {
           return insert_text_blocking(source, scope, text, group);
         });
       });
  task("channel_status", {}, {{"app", K::text}}, [](App&, const CommandCall&, Args& a) {
    return run_work_item("channel_status",
                         [source = a.text(0)] { return channel_status_blocking(source); });
  });
  task("capture_whatsapp_name", {}, {}, [](App& app, const CommandCall&, Args&) {
    return run_work_item("capture_whatsapp_name", [handle = app.handle] {
      return capture_whatsapp_name_blocking(handle);
    });
  });
  task("ai_health", {}, {{"endpoint", K::text}},
       [](App& app, const CommandCall&, Args& a) -> Result<std::string> {
         return ai_health_answer(app, a.text(0));
       });
  task("ai_action", {Injected::generation},
       {{"generation", K::whole_number},
        {"endpoint", K::text},
        {"model", K::text},
        {"action", K::text},
        {"messages", K::messages},
        {"scope", K::text},
        {"input", K::optional_text},
        {"draft", K::optional_text},
        {"analysis", K::optional_text},
        {"language", K::optional_text},
        {"currentUser", K::optional_text},
        {"onChunk", K::channel}},
       [](App& app, const CommandCall&, Args& a) -> Result<std::string> {
         AiActionArgs args;
         args.generation = a.number(0);
         args.endpoint = a.text(1);
         args.model = a.text(2);
         args.action = a.text(3);
         args.messages = a.messages(4);
         args.scope = a.text(5);
         args.input = a.optional_text(6);
         args.draft = a.optional_text(7);
         args.analysis = a.optional_text(8);
         args.language = a.optional_text(9);
         args.currentUser = a.optional_text(10);
         StreamSink<std::string> channel = a.channel(11);
         Result<std::string> text = ai_action(
             *app.states.generation, args,
             [&](const std::string& piece) { channel(chunk_message(piece)); },
             [&](ai::ThoughtSign sign) { channel(std::string(thought_sign_message(sign))); });
         if (!text) return fail(std::move(text).error());
         return json_string(*text);
       });
  loop("get_logs", {}, {}, [](App&, const CommandCall&, Args&) -> Result<std::string> {
    return log_records_json(collect_all_log_records());
  });
  loop("get_logs_since", {}, {{"after", K::whole_number}},
       [](App&, const CommandCall&, Args& a) -> Result<std::string> {
         return log_records_json(collect_log_records_after(a.number(0)));
       });
  loop("clear_logs", {}, {}, [](App&, const CommandCall&, Args&) -> Result<std::string> {
    clear_logs();
    return JSON_NULL;
  });
  loop("open_settings", {}, {},
       [](App& app, const CommandCall&, Args&) { return null_or(open_settings(app)); });
  loop("open_onboarding", {}, {}, [](App& app, const CommandCall&, Args&) -> Result<std::string> {
    open_onboarding(app);
    return JSON_NULL;
  });
  loop("open_reminder", {}, {},
       [](App& app, const CommandCall&, Args&) { return null_or(app.reminders.open_reminder(app)); });
  loop("close_reminder", {}, {},
       [](App& app, const CommandCall&, Args&) { return null_or(app.reminders.close_reminder(app)); });
  loop("list_reminders", {}, {}, [](App& app, const CommandCall&, Args&) {
    return app.reminders.list_reminders(app);
  });
  loop("reminder_save_error", {}, {},
       [](App& app, const CommandCall&, Args&) { return app.reminders.save_error(app); });
  loop("complete_reminder", {}, {{"id", K::whole_number}},
       [](App& app, const CommandCall&, Args& a) {
         return null_or(app.reminders.complete_reminder(app, a.number(0)));
       });
  loop("dismiss_reminder", {}, {{"id", K::whole_number}},
       [](App& app, const CommandCall&, Args& a) {
         return null_or(app.reminders.dismiss_reminder(app, a.number(0)));
       });
  loop("defer_reminder", {}, {{"id", K::whole_number}},
       [](App& app, const CommandCall&, Args& a) -> Result<std::string> {
         Result<std::uint32_t> count = app.reminders.defer_reminder(app, a.number(0));
         if (!count) return fail(std::move(count).error());
         return std::to_string(*count);
       });
  loop("notify_reminder", {}, {{"title", K::text}, {"body", K::text}, {"viewLabel", K::text}},
       [](App& app, const CommandCall&, Args& a) {
         return null_or(app.reminders.notify_reminder(app, a.text(0), a.text(1), a.text(2)));
       });
  task("open_conversation", {}, {{"source", K::text}},
       [](App& app, const CommandCall&, Args& a) {
         return null_or(app.reminders.open_conversation(app, a.text(0)));
       });
  return t;
}

const std::vector<Command>& table() {
  static const std::vector<Command> commands = build_table();
  return commands;
}

const Command* find_command(std::string_view name) {
  for (const Command& command : table()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::string_view injected_name(Injected injected) {
  return injected == Injected::generation ? "GenerationCounter" : "DetectedSource";
}

bool has_state(const App& app, Injected injected) {
  return injected == Injected::generation ? app.states.generation != nullptr
                                          : app.states.detected != nullptr;
}

json::Read<Config> read_config_argument(const json::Node& node) {
  json::Read<Config> config = read_config(node);
  // A record from the page that leaves out `version` is of this version,
  // not an old file to migrate.
  if (config && node.kind == json::Kind::Object && json::member(node, "version") == nullptr) {
    config->version = CONFIG_VERSION;
  }
  return config;
}

Result<ArgValue> decode_one(App& app, const CommandCall& call, const ArgSpec& want,
                            const json::Node* node) {
  const bool absent = node == nullptr || node->kind == json::Kind::Null;
  auto error = [&](const json::Error& e) {
    return fail(argument_error(call.name, want.key, e.to_string()));
  };
  auto missing = [&] {
    return fail(argument_error(call.name, want.key,
                               fmt::format("command {} missing required key {}", call.name,
                                           want.key)));
  };
  switch (want.kind) {
    case ArgKind::optional_text:
    case ArgKind::optional_bool:
      if (absent) return ArgValue{};
      break;
    default:
      if (node == nullptr) return missing();
      break;
  }
  switch (want.kind) {
    case ArgKind::text:
    case ArgKind::optional_text: {
      json::Read<std::string> r = json::read_string(*node);
      if (!r) return error(r.error());
      return ArgValue{std::move(r).value()};
    }
    case ArgKind::whole_number: {
      json::Read<std::uint64_t> r = json::read_u64(*node);
      if (!r) return error(r.error());
      return ArgValue{*r};
    }
    case ArgKind::optional_bool: {
      json::Read<bool> r = json::read_bool(*node);
      if (!r) return error(r.error());
      return ArgValue{*r};
    }
    case ArgKind::messages: {
      json::Read<std::vector<Message>> r = read_messages(*node);
      if (!r) return error(r.error());
      return ArgValue{std::move(r).value()};
    }
    case ArgKind::hotkey: {
      json::Read<Hotkey> r = read_hotkey(*node);
      if (!r) return error(r.error());
      return ArgValue{std::move(r).value()};
    }
    case ArgKind::config: {
      json::Read<Config> r = read_config_argument(*node);
      if (!r) return error(r.error());
      return ArgValue{std::move(r).value()};
    }
    case ArgKind::channel: {
      json::Read<std::uint64_t> r = platform::read_channel_arg(*node);
      if (!r) return error(r.error());
      return ArgValue{app.handle.shell().channel(call.label, *r)};
    }
  }
  return missing();
}

// Takes the injected states, then the arguments, then runs the body, and
// answers the call.
void run_command(App& app, const Command& command, const CommandCall& call) {
  for (Injected injected : command.injected) {
    if (!has_state(app, injected)) {
      call.responder.reject(json_string(fmt::format("state {} is missing for command `{}`",
                                                    injected_name(injected), command.name)));
      return;
    }
  }
  Result<Args> args = decode_args(app, call, command.args);
  if (!args) {
    call.responder.reject(json_string(args.error()));
    return;
  }
  Result<std::string> answer = command.body(app, call, *args);
  if (answer) {
    call.responder.resolve(std::move(answer).value());
  } else {
    call.responder.reject(json_string(answer.error()));
  }
}

}  // namespace

std::optional<std::string> Args::optional_text(std::size_t i) const {
  if (const auto* text = std::get_if<std::string>(&values_[i])) return *text;
  return std::nullopt;
}

std::optional<bool> Args::optional_bool(std::size_t i) const {
  if (const auto* flag = std::get_if<bool>(&values_[i])) return *flag;
  return std::nullopt;
}

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string foreign_origin_error(std::string_view command) {
  return platform::foreign_page_refusal(command);
}

Result<Args> decode_args(App& app, const CommandCall& call, std::span<const ArgSpec> wanted) {
  std::vector<ArgValue> values;
  if (wanted.empty()) return Args(std::move(values));
  json::Read<json::Node> object = json::parse(call.args);
  // Text that is not JSON as a whole is no argument's fault.
  if (!object) {
    return fail(fmt::format("the arguments of `{}` are not valid JSON: {}", call.name,
                            object.error().to_string()));
  }
  if (object->kind != json::Kind::Object) {
    return fail(argument_error(call.name, wanted[0].key,
                               json::invalid_type(*object, "a map").to_string()));
  }
  values.reserve(wanted.size());
  for (const ArgSpec& want : wanted) {
    Result<ArgValue> value = decode_one(app, call, want, json::member(*object, want.key));
    if (!value) return fail(std::move(value).error());
    values.push_back(std::move(value).value());
  }
  return Args(std::move(values));
}

bool dispatch_command(App& app, CommandCall call) {
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;
  if (call.origin != app.handle.shell().app_origin()) {
    call.responder.reject(json_string(foreign_origin_error(call.name)));
    return true;
  }
  if (command->runs == Runs::loop) {
    try {
      run_command(app, *command, call);
    } catch (const std::exception& e) {
      call.responder.reject(json_string(fmt::format("{}: {}", command->name, e.what())));
    }
    return true;
  }
  app.commands.start(app.tasks, [&app, command, call = std::move(call)](std::stop_token) {
    try {
      run_command(app, *command, call);
    } catch (const std::exception& e) {
      call.responder.reject(json_string(fmt::format("{} join error: {}", command->name, e.what())));
    }
  });
  return true;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const Command& command : table()) names.push_back(command.name);
  return names;
}

}  // namespace talvex::shell
