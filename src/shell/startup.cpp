// Compiled on its own (ALONE in src/CMakeLists.txt): its file-local
// `LOG_TARGET` is also chat_commands.cpp's, commands.cpp's and popup.cpp's.
#include "shell/startup.hpp"

#include <memory>

#include <fmt/format.h>

#include "base/log.hpp"
#include "channels/channel_app_handle.hpp"
#include "config/config_store.hpp"
#include "shell/app.hpp"
#include "shell/commands.hpp"
#include "shell/dispatcher.hpp"
#include "shell/hotkeys.hpp"
#include "shell/popup.hpp"
#include "shell/tray.hpp"

namespace talvex::shell {
namespace {

constexpr std::string_view LOG_TARGET = "talvex_lib";

// The configuration's hotkey, or the default when it does not parse (the
// stored value is left as it is, and nothing is logged).
Result<platform::Shortcut> hotkey_or_default(const Hotkey& stored, const Hotkey& fallback,
                                             std::string_view what) {
  if (Result<platform::Shortcut> parsed = parse_hotkey(stored)) return parsed;
  Result<platform::Shortcut> parsed = parse_hotkey(fallback);
  if (!parsed) return fail(fmt::format("{}: {}", what, parsed.error()));
  return parsed;
}

}  // namespace

LogLineEmitter log_line_emitter(platform::AppHandle handle) {
  return [handle](const LogRecord& record) {
    (void)handle.shell().emit_all("log-line", json::to_compact(serialize_log_record(record)));
  };
}

Status setup_app(App& app) {
  set_log_line_emitter(log_line_emitter(app.handle));
  install_app_logger();
  CHANNEL_APP_HANDLE.set(app.handle);
  tidy_config_folder(app.handle);
  const Config config = load_app_config(app.handle);

  Result<platform::Shortcut> popup =
      hotkey_or_default(config.hotkey, default_hotkey(), "popup hotkey");
  if (!popup) return fail(std::move(popup).error());
  Result<platform::Shortcut> reminder =
      hotkey_or_default(config.reminder_hotkey, default_reminder_hotkey(), "reminder hotkey");
  if (!reminder) return fail(std::move(reminder).error());

  ManagedStates& states = app.states;
  states.hotkeys = std::make_shared<HotkeyBindings>(*popup, *reminder);
  states.added.emplace_back("HotkeyBindings");
  states.generation = std::make_shared<GenerationCounter>();
  states.added.emplace_back("GenerationCounter");
  states.detected = std::make_shared<DetectedSource>();
  states.added.emplace_back("DetectedSource");

  platform::Shell& shell = app.handle.shell();
  if (Status s = register_with_retry(shell, app.clock, *popup); !s) {
    return fail(fmt::format("register hotkey: {}", s.error()));
  }
  // Both the same (a hand-edited file): the system would refuse the second
  // registration only after every retry, so it is refused here at once.
  if (*reminder == *popup) {
    log::warn(LOG_TARGET, "register reminder hotkey (non-fatal): {}", platform::SHORTCUT_IN_USE);
  } else if (Status s = register_with_retry(shell, app.clock, *reminder); !s) {
    log::warn(LOG_TARGET, "register reminder hotkey (non-fatal): {}", s.error());
  }
  if (Status s = apply_launch_at_login(app, config.launch_at_login); !s) {
    log::warn(LOG_TARGET, "launch-at-login setup failed (non-fatal): {}", s.error());
  }

  app.reminders.add_states(app, config);
  app.reminders.start_tasks(app);

  Result<TrayHandles> tray = build_tray(app);
  if (!tray) return fail(std::move(tray).error());
  app.background.start(app.tasks, [&app, handles = *tray](std::stop_token stop) {
    tray_status_loop(app, handles, std::move(stop));
  });

  if (!config.onboarded) show_popup(app, TRIGGER_SYSTEM, false);
  return {};
}

void handle_window_event(App&, const std::string& label) {
  if (label == LOGS_LABEL) LOG_STREAM_ENABLED.store(false);
}

bool navigation_allowed(std::string_view url, std::string_view app_origin) {
  if (!url.starts_with(app_origin)) return false;
  std::string_view rest = url.substr(app_origin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

std::string already_running_text(const Hotkey& popup) {
  return fmt::format("Talvex is already running. Press {} to open it.", hotkey_label(popup));
}

Hotkey popup_hotkey_on_file(const platform::AppHandle& handle) {
  // Not load_app_config: it migrates an old file and writes it back.
  Result<std::filesystem::path> path = config_path(handle);
  const Config config = path ? read_config_file(*path) : default_config();
  return parse_hotkey(config.hotkey) ? config.hotkey : default_hotkey();
}

int run(App& app) {
  platform::Shell& shell = app.handle.shell();
  shell.set_second_copy_notice(
      [handle = app.handle] { return already_running_text(popup_hotkey_on_file(handle)); });
  shell.set_command_handler([&app](platform::CommandCall call) {
    return dispatch_command(app, std::move(call));
  });
  shell.set_close_handler([&app](const std::string& label) { handle_window_event(app, label); });
  shell.set_listen_handler([&app](const std::string& label, const std::string& event) {
    popup_page_listens(app, label, event);
  });
  shell.set_end_request_handler([&app] { quit(app); });
  shell.set_shortcut_handler([&app](const platform::Shortcut& shortcut,
                                    platform::ShortcutState state) {
    handle_global_shortcut(app, shortcut, state);
  });
  const int status = shell.run([&app] { return setup_app(app); });
  // The loop has ended: the background tasks end before the program does
  // (commands in flight are waited for when the application goes).
  app.background.stop_and_wait();
  return status;
}

}  // namespace talvex::shell
