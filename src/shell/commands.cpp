// Compiled on its own (ALONE in src/CMakeLists.txt): its file-local
// `LOG_TARGET` is also chat_commands.cpp's, popup.cpp's and startup.cpp's.
#include "shell/commands.hpp"

#include <fmt/format.h>

#include "base/echo.hpp"
#include "base/log.hpp"
#include "channels/registry.hpp"
#include "config/config_store.hpp"
#include "os/process.hpp"
#include "shell/app.hpp"
#include "shell/hotkeys.hpp"
#include "shell/popup.hpp"

namespace talvex::shell {
namespace {

constexpr std::string_view LOG_TARGET = "talvex_lib";

}  // namespace

std::string greet(std::string_view name) {
  return fmt::format("Hello, {}! You've been greeted from the backend!", name);
}

std::uint64_t begin_generation(App& app) { return app.states.generation->begin(); }

void cancel_generation(App& app) { app.states.generation->cancel(); }

std::optional<std::string> get_detected_source(App& app) {
  app.showing.heard();
  return app.states.detected->take();
}

Status set_last_source(App& app, const std::string& source) {
  if (channel_by_id(source) == nullptr) return fail(fmt::format("unknown source: {}", echo(source)));
  return set_config_last_source(app.handle, source);
}

Status apply_launch_at_login(App& app, bool enable) {
  platform::Shell& shell = app.handle.shell();
  Result<bool> registered = shell.is_autostart_enabled();
  // A failed question counts as not registered.
  const bool now = registered && *registered;
  if (now == enable) return {};
  Status changed = enable ? shell.enable_autostart() : shell.disable_autostart();
  if (!changed) return fail(fmt::format("launch-at-login: {}", changed.error()));
  return {};
}

Status save_config(App& app, const Config& config) {
  if (Status s = rebind_hotkey(app, config.hotkey); !s) return s;
  if (Status s = rebind_reminder_hotkey(app, config.reminder_hotkey); !s) return s;
  if (Status s = save_app_config(app.handle, config); !s) return s;
  app.reminders.apply_config(app, config);
  if (Status s = apply_launch_at_login(app, config.launch_at_login); !s) {
    log::warn(LOG_TARGET, "launch-at-login apply failed (non-fatal): {}", s.error());
  }
  return {};
}

void open_onboarding(App& app) { show_popup(app, TRIGGER_SYSTEM, false); }

void open_notification_settings(App& app) {
  // By its full path: no program of that name elsewhere runs instead.
  Result<std::string> explorer = os::system_program("explorer");
  Status started = explorer ? app.start_program(*explorer, {"ms-settings:notifications"})
                            : Status(fail(std::move(explorer).error()));
  if (!started) {
    log::error(LOG_TARGET, "open_notification_settings: spawn failed: {}", started.error());
  }
}

}  // namespace talvex::shell
