#include "shell/tray.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "base/log.hpp"
#include "config/config_store.hpp"
#include "shell/app.hpp"
#include "shell/app_log.hpp"
#include "shell/popup.hpp"

namespace talvex::shell {
namespace {

constexpr std::string_view TRAY_LOG_TARGET = "talvex_lib::tray";

constexpr std::pair<std::string_view, std::string_view> ACCELERATOR_WORDS[] = {
    {"alt", "Alt"}, {"ctrl", "Control"}, {"shift", "Shift"}, {"super", "Super"}};
// The page's words for the modifiers, in the order it writes them.
constexpr std::pair<std::string_view, std::string_view> LABEL_WORDS[] = {
    {"ctrl", "Ctrl"}, {"alt", "Alt"}, {"shift", "Shift"}, {"super", "Win"}};
// The words of a hotkey the page would not write as chosen, kept in their
// stored order.
constexpr std::pair<std::string_view, std::string_view> STORED_ORDER_WORDS[] = {
    {"ctrl", "Ctrl"}, {"alt", "Alt"}, {"shift", "Shift"}, {"super", "Super"}};
constexpr std::pair<std::string_view, std::string_view> TOOLTIP_SYMBOLS[] = {
    {"super", "\u2318"}, {"shift", "\u21E7"}, {"alt", "\u2325"}, {"ctrl", "\u2303"}};

Result<platform::MenuItem> menu_item_with_accelerator(App& app, std::string id, std::string text,
                                                      std::optional<std::string> accelerator) {
  platform::MenuItem item{std::move(id), std::move(text), true, std::nullopt};
  if (!accelerator) return item;
  Status accepted = app.handle.shell().check_accelerator(*accelerator);
  if (!accepted) {
    log::warn(TRAY_LOG_TARGET, "tray: dropping unparseable accelerator {} for {}: {}",
              *accelerator, item.id, accepted.error());
    return item;
  }
  item.accelerator = std::move(accelerator);
  return item;
}

// The hotkey in force in the slot: the configuration's record when it is the
// one in force (its words keep their order), else as the bindings hold it;
// the configuration's when the bindings are missing.
Hotkey hotkey_in_force(App& app, HotkeySlot slot, const Config& config) {
  const Hotkey& stored = slot == HotkeySlot::popup ? config.hotkey : config.reminder_hotkey;
  if (app.states.hotkeys) {
    if (std::optional<platform::Shortcut> shortcut = app.states.hotkeys->get(slot)) {
      Result<platform::Shortcut> parsed = parse_hotkey(stored);
      if (parsed && *parsed == *shortcut) return stored;
      return hotkey_of(*shortcut);
    }
  }
  return stored;
}

void open_or_onboard(App& app, const std::function<void()>& open) {
  if (load_app_config(app.handle).onboarded) {
    open();
  } else {
    show_popup(app, TRIGGER_SYSTEM, false);
  }
}

}  // namespace

std::optional<std::string> hotkey_accelerator_text(const Hotkey& hotkey) {
  if (hotkey.code.empty() || hotkey.mods.empty()) return std::nullopt;
  std::vector<std::string_view> written;
  for (const std::string& word : hotkey.mods) {
    auto it = std::find_if(std::begin(ACCELERATOR_WORDS), std::end(ACCELERATOR_WORDS),
                           [&](const auto& entry) { return entry.first == word; });
    if (it == std::end(ACCELERATOR_WORDS)) return std::nullopt;
    if (std::find(written.begin(), written.end(), it->second) == written.end()) {
      written.push_back(it->second);
    }
  }
  std::string text;
  for (std::string_view part : written) text += fmt::format("{}+", part);
  return text + hotkey.code;
}

std::string tray_tooltip_text(const Hotkey& hotkey, HotkeyWriting writing) {
  if (writing == HotkeyWriting::words) {
    const std::string label = hotkey_label(hotkey);
    return label.empty() ? std::string("Talvex") : fmt::format("Talvex \u2014 {}", label);
  }
  std::string keys;
  for (const std::string& word : hotkey.mods) {
    for (const auto& [name, symbol] : TOOLTIP_SYMBOLS) {
      if (word == name) keys += symbol;
    }
  }
  const std::string& code = hotkey.code;
  keys += code.size() >= 3 && code.starts_with("Key") ? code.substr(3) : code;
  if (keys.empty()) return "Talvex";
  return fmt::format("Talvex \u2014 {}", keys);
}

std::string reminders_tooltip_text(std::size_t count) {
  return fmt::format("Talvex \u2014 {} reminders", count);
}

bool hotkey_well_formed(const Hotkey& hotkey) {
  if (hotkey.code.empty()) return false;
  for (std::size_t i = 0; i < hotkey.mods.size(); ++i) {
    const std::string& word = hotkey.mods[i];
    if (std::none_of(std::begin(LABEL_WORDS), std::end(LABEL_WORDS),
                     [&](const auto& entry) { return entry.first == word; })) {
      return false;
    }
    if (std::find(hotkey.mods.begin(), hotkey.mods.begin() + std::ptrdiff_t(i), word) !=
        hotkey.mods.begin() + std::ptrdiff_t(i)) {
      return false;
    }
  }
  return true;
}

namespace {

std::string joined(const std::vector<std::string_view>& parts) {
  std::string text;
  for (std::string_view part : parts) text += text.empty() ? std::string(part) : fmt::format("+{}", part);
  return text;
}

// The page's key words (ui/src/hotkeys.ts): "Key" goes only before one
// letter, "Digit" before anything.
std::string_view page_key_label(std::string_view code) {
  if (code == "Enter" || code == "Return") return "Enter";
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (code.size() == 4 && code.starts_with("Key") && letter(code[3])) return code.substr(3);
  if (code.starts_with("Digit")) return code.substr(5);
  return code;
}

// The tray's own text for a hotkey that is not well formed, which the page
// would write with the repeated or unknown words: stored order, each
// modifier once, a word outside the four left out, "Key" and "Digit"
// dropped before anything.
std::string stored_order_label(const Hotkey& hotkey) {
  std::vector<std::string_view> parts;
  for (const std::string& word : hotkey.mods) {
    for (const auto& [name, shown] : STORED_ORDER_WORDS) {
      if (word == name && std::find(parts.begin(), parts.end(), shown) == parts.end()) {
        parts.push_back(shown);
      }
    }
  }
  std::string_view key = hotkey.code;
  for (std::string_view prefix : {"Key", "Digit"}) {
    if (key.size() > prefix.size() && key.starts_with(prefix)) key.remove_prefix(prefix.size());
  }
  if (!key.empty()) parts.push_back(key);
  return joined(parts);
}

}  // namespace

std::string hotkey_label(const Hotkey& hotkey) {
  if (!hotkey_well_formed(hotkey)) return stored_order_label(hotkey);
  std::vector<std::string_view> parts;
  for (const auto& [name, shown] : LABEL_WORDS) {
    if (std::find(hotkey.mods.begin(), hotkey.mods.end(), name) != hotkey.mods.end()) parts.push_back(shown);
  }
  parts.push_back(page_key_label(hotkey.code));
  return joined(parts);
}

std::string tray_unavailable_text(const Hotkey& hotkey) {
  return fmt::format("The tray is not available on this desktop. Press {} to open Talvex.",
                     hotkey_label(hotkey));
}

void report_tray_unavailable(App& app) {
  const Hotkey popup = hotkey_in_force(app, HotkeySlot::popup, load_app_config(app.handle));
  log::warn(TRAY_LOG_TARGET, "tray: no tray host shows the icon; the popup hotkey {} opens Talvex",
            hotkey_label(popup));
  platform::Notification notice;
  notice.title = "Talvex";
  notice.body = tray_unavailable_text(popup);
  if (Status shown = app.handle.shell().show_notification(std::move(notice)); !shown) {
    log::warn(TRAY_LOG_TARGET, "tray: show notification failed: {}", shown.error());
  }
}

Result<TrayHandles> build_tray(App& app) {
  platform::Shell& shell = app.handle.shell();
  const Config config = load_app_config(app.handle);
  const Hotkey popup = hotkey_in_force(app, HotkeySlot::popup, config);
  const Hotkey reminder = hotkey_in_force(app, HotkeySlot::reminder, config);

  Result<platform::MenuItem> suggest =
      menu_item_with_accelerator(app, "suggest", "Suggest Reply", hotkey_accelerator_text(popup));
  if (!suggest) return fail(std::move(suggest).error());
  Result<platform::MenuItem> reminders = menu_item_with_accelerator(
      app, "reminders", "Reminders\u2026", hotkey_accelerator_text(reminder));
  if (!reminders) return fail(std::move(reminders).error());
  Result<platform::MenuItem> settings =
      menu_item_with_accelerator(app, "settings", "Settings\u2026", "CmdOrCtrl+,");
  if (!settings) return fail(std::move(settings).error());
  Result<platform::MenuItem> quit =
      menu_item_with_accelerator(app, "quit", "Quit Talvex", "CmdOrCtrl+Q");
  if (!quit) return fail(std::move(quit).error());

  TrayHandles handles;
  handles.shown = {std::string(STATUS_DISCONNECTED), fmt::format("Model: {}", config.model),
                   tray_tooltip_text(popup)};
  std::vector<platform::MenuEntry> menu = {
      platform::MenuItem{handles.status_id, *handles.shown.status, false, std::nullopt},
      platform::MenuSeparator{},
      *suggest,
      *reminders,
      platform::MenuSeparator{},
      platform::MenuItem{handles.model_id, *handles.shown.model, true, std::nullopt},
      *settings,
      // The one control that opens the logs window.
      platform::MenuItem{"logs", "Logs\u2026", true, std::nullopt},
      platform::MenuAbout{},
      platform::MenuSeparator{},
      platform::MenuItem{"restart", "Restart", true, std::nullopt},
      *quit,
  };
  std::optional<platform::Image> icon = shell.default_window_icon();
  if (!icon) return fail("missing window icon");
  platform::TrayDefinition tray;
  tray.icon = std::move(*icon);
  tray.tooltip = *handles.shown.tooltip;
  tray.menu = std::move(menu);
  tray.on_menu_item = [&app](const std::string& id) { handle_tray_menu_event(app, id); };
  tray.on_unavailable = [&app] { report_tray_unavailable(app); };
  if (Status created = shell.create_tray(std::move(tray)); !created) {
    return fail(std::move(created).error());
  }
  return handles;
}

void quit(App& app) {
  app.background.request_stop();
  app.handle.shell().exit(0);
}

void handle_tray_menu_event(App& app, const std::string& id) {
  platform::Shell& shell = app.handle.shell();
  if (id == "suggest") {
    show_popup(app, TRIGGER_TRAY, false);
  } else if (id == "settings" || id == "model") {
    open_or_onboard(app, [&] { (void)open_settings(app); });
  } else if (id == "reminders") {
    open_or_onboard(app, [&] { (void)app.reminders.open_reminder(app); });
  } else if (id == "restart") {
    // The tasks begin to end now; the loop's return waits for them.
    app.background.request_stop();
    shell.restart();
  } else if (id == "quit") {
    quit(app);
  } else if (id == "logs") {
    if (!shell.has_window(LOGS_LABEL) || !shell.show(LOGS_LABEL) || !shell.focus(LOGS_LABEL)) {
      return;
    }
    LOG_STREAM_ENABLED.store(true);
    (void)shell.emit_all("logs-shown", "null");
  }
}

TrayShown tray_status_pass(App& app, const TrayHandles& handles) {
  platform::Shell& shell = app.handle.shell();
  const Config config = load_app_config(app.handle);
  const bool connected = app.probe(config.endpoint).connected;
  const std::size_t due = app.reminders.due_count(app);
  const std::string status(connected ? STATUS_CONNECTED : STATUS_DISCONNECTED);
  const std::string model = fmt::format("Model: {}", config.model);
  const std::string tooltip =
      due > 0 ? reminders_tooltip_text(due)
              : tray_tooltip_text(hotkey_in_force(app, HotkeySlot::popup, config));
  // Menu and tooltip calls belong to the main thread: only a text that
  // differs from the one shown goes there. A failed write leaves the text
  // unknown, for the next pass.
  TrayShown shown = handles.shown;
  const auto write = [&](std::optional<std::string>& slot, const std::string& text,
                         const std::function<Status()>& set) {
    if (slot == text) return;
    slot.reset();
    (void)shell.run_on_main_and_wait([&] {
      if (set()) slot = text;
    });
  };
  write(shown.status, status, [&] { return shell.set_menu_item_text(handles.status_id, status); });
  write(shown.model, model, [&] { return shell.set_menu_item_text(handles.model_id, model); });
  write(shown.tooltip, tooltip, [&] { return shell.set_tray_tooltip(tooltip); });
  return shown;
}

void tray_status_loop(App& app, TrayHandles handles, std::stop_token stop) {
  while (!stop.stop_requested()) {
    handles.shown = tray_status_pass(app, handles);
    if (app.clock.wait_until(app.clock.now() + TRAY_STATUS_EVERY, nullptr, stop) ==
        os::WaitEnd::stopped) {
      return;
    }
  }
}

}  // namespace talvex::shell
