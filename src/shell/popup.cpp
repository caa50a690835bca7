// Compiled on its own (ALONE in src/CMakeLists.txt): its file-local
// `LOG_TARGET` is also chat_commands.cpp's, commands.cpp's and startup.cpp's.
#include "shell/popup.hpp"

#include <algorithm>
#include <cmath>

#include "base/json_write.hpp"
#include "base/log.hpp"
#include "channels/registry.hpp"
#include "config/config_store.hpp"
#include "shell/app.hpp"

namespace talvex::shell {
namespace {

constexpr std::string_view LOG_TARGET = "talvex_lib";
constexpr std::string_view POPUP_SHOWN = "popup-shown";

struct Front {
  std::string source;
  WindowCenter center;
};

// The chat apps in the registry's order; the first whose window is in front
// wins.
std::optional<Front> chat_app_in_front() {
  for (const Channel* channel : CHANNEL_REGISTRY) {
    if (std::optional<WindowCenter> center = channel->foreground_center()) {
      return Front{std::string(channel->info().id), *center};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string serialize_popup_shown_payload(std::string_view trigger) {
  return json::to_compact(json::Ordered{{"trigger", std::string(trigger)}});
}

std::optional<platform::PhysicalPosition> popup_position(std::span<const platform::Monitor> monitors,
                                                         double anchor_x, double anchor_y) {
  for (const platform::Monitor& m : monitors) {
    const double x = m.x, y = m.y, w = m.width, h = m.height;
    if (!(x <= anchor_x && anchor_x < x + w && y <= anchor_y && anchor_y < y + h)) continue;
    const double width = POPUP_WIDTH * m.scale_factor;
    const double height = POPUP_HEIGHT * m.scale_factor;
    // std::round takes halves away from zero. The horizontal value is made
    // whole before it is kept on the monitor, the vertical one after.
    const double left = std::clamp(std::round(x + (w - width) / 2), x, std::max(x, x + w - width));
    const double top = std::round(std::max(std::min(y + (h - height) / 2, y + h - height), y));
    return platform::PhysicalPosition{static_cast<std::int32_t>(std::trunc(left)),
                                      static_cast<std::int32_t>(std::trunc(top))};
  }
  return std::nullopt;
}

void show_popup(App& app, std::string_view trigger, bool force) {
  platform::Shell& shell = app.handle.shell();
  if (!shell.has_window(POPUP_LABEL)) return;
  Result<bool> visible = shell.is_visible(POPUP_LABEL);
  const bool due = force || !visible || !*visible;
  (void)shell.show(POPUP_LABEL);
  (void)shell.focus(POPUP_LABEL);
  if (!due) return;
  app.showing.shown(trigger);
  (void)shell.emit_all(POPUP_SHOWN, serialize_popup_shown_payload(trigger));
}

void popup_page_listens(App& app, std::string_view label, std::string_view event) {
  if (label != POPUP_LABEL || event != POPUP_SHOWN) return;
  std::optional<std::string> trigger = app.showing.unheard();
  if (!trigger) return;
  platform::Shell& shell = app.handle.shell();
  Result<bool> visible = shell.is_visible(POPUP_LABEL);
  if (!visible || !*visible) return;
  (void)shell.emit_all(POPUP_SHOWN, serialize_popup_shown_payload(*trigger));
}

void toggle_popup(App& app) {
  platform::Shell& shell = app.handle.shell();
  if (!shell.has_window(POPUP_LABEL)) return;
  Result<bool> visible_query = shell.is_visible(POPUP_LABEL);
  const bool visible = visible_query && *visible_query;
  // Shown and focused when the press began, and hidden by the page on the
  // loss of focus that the press's key grab caused: the press's hide is
  // done.
  if (!visible && shell.hidden_during_press(POPUP_LABEL)) return;
  Result<bool> focused = shell.is_focused(POPUP_LABEL);
  if (visible && focused && *focused) {
    (void)shell.hide(POPUP_LABEL);
    return;
  }
  const std::string_view trigger =
      load_app_config(app.handle).onboarded ? TRIGGER_HOTKEY : TRIGGER_SYSTEM;
  std::optional<Front> front = chat_app_in_front();
  const bool use_cursor = !front || visible;
  if (app.states.detected) {
    app.states.detected->replace(front ? std::optional(front->source) : std::nullopt);
  }
  if (shell.has_window(POPUP_LABEL)) {
    std::optional<std::pair<double, double>> anchor;
    if (use_cursor) {
      if (Result<platform::CursorPosition> cursor = shell.cursor_position()) {
        anchor = std::pair(cursor->x, cursor->y);
      }
    } else {
      anchor = front->center;
    }
    Result<std::vector<platform::Monitor>> monitors =
        anchor ? shell.monitors() : Result<std::vector<platform::Monitor>>(fail("no anchor"));
    if (anchor && monitors) {
      if (auto position = popup_position(*monitors, anchor->first, anchor->second)) {
        if (Status moved = shell.set_position(POPUP_LABEL, *position); !moved) {
          log::warn(LOG_TARGET, "set_position failed: {}", moved.error());
        }
      }
    }
  }
  show_popup(app, trigger, visible);
}

Status open_settings(App& app) {
  platform::Shell& shell = app.handle.shell();
  if (!shell.has_window(SETTINGS_LABEL)) return fail("settings window not found");
  if (Status shown = shell.show(SETTINGS_LABEL); !shown) return shown;
  if (Status focused = shell.focus(SETTINGS_LABEL); !focused) return focused;
  (void)shell.emit_all("settings-shown", "null");
  return {};
}

}  // namespace talvex::shell
