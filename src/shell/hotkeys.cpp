#include "shell/hotkeys.hpp"

#include <array>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "base/echo.hpp"
#include "config/config_store.hpp"
#include "shell/app.hpp"
#include "shell/popup.hpp"

namespace talvex::shell {
namespace {

using platform::Modifier;
using platform::Shortcut;

constexpr std::array<std::string_view, 215> KEY_NAMES = {
    "Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma",
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8",
    "Digit9", "Equal", "IntlBackslash", "IntlRo", "IntlYen",
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL",
    "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX",
    "KeyY", "KeyZ", "Minus", "Period", "Quote", "Semicolon", "Slash",
    "AltLeft", "AltRight", "Backspace", "CapsLock", "ContextMenu", "ControlLeft", "ControlRight",
    "Enter", "MetaLeft", "MetaRight", "ShiftLeft", "ShiftRight", "Space", "Tab",
    "Convert", "KanaMode", "Lang1", "Lang2", "Lang3", "Lang4", "Lang5", "NonConvert",
    "Delete", "End", "Help", "Home", "Insert", "PageDown", "PageUp",
    "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "NumLock",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7",
    "Numpad8", "Numpad9", "NumpadAdd", "NumpadBackspace", "NumpadClear", "NumpadClearEntry",
    "NumpadComma", "NumpadDecimal", "NumpadDivide", "NumpadEnter", "NumpadEqual", "NumpadHash",
    "NumpadMemoryAdd", "NumpadMemoryClear", "NumpadMemoryRecall", "NumpadMemoryStore",
    "NumpadMemorySubtract", "NumpadMultiply", "NumpadParenLeft", "NumpadParenRight", "NumpadStar",
    "NumpadSubtract", "Escape", "Fn", "FnLock", "PrintScreen", "ScrollLock", "Pause",
    "BrowserBack", "BrowserFavorites", "BrowserForward", "BrowserHome", "BrowserRefresh",
    "BrowserSearch", "BrowserStop", "Eject", "LaunchApp1", "LaunchApp2", "LaunchMail",
    "MediaPlayPause", "MediaSelect", "MediaStop", "MediaTrackNext", "MediaTrackPrevious", "Power",
    "Sleep", "AudioVolumeDown", "AudioVolumeMute", "AudioVolumeUp", "WakeUp", "Hyper", "Super",
    "Turbo", "Abort", "Resume", "Suspend", "Again", "Copy", "Cut", "Find", "Open", "Paste", "Props",
    "Select", "Undo", "Hiragana", "Katakana", "Unidentified",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15",
    "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "F25", "F26", "F27", "F28",
    "F29", "F30", "F31", "F32", "F33", "F34", "F35",
    "BrightnessDown", "BrightnessUp", "DisplayToggleIntExt", "KeyboardLayoutSelect",
    "LaunchAssistant", "LaunchControlPanel", "LaunchScreenSaver", "MailForward", "MailReply",
    "MailSend", "MediaFastForward", "MediaPause", "MediaPlay", "MediaRecord", "MediaRewind",
    "MicrophoneMuteToggle", "PrivacyScreenToggle", "SelectTask", "ShowAllWindows", "ZoomToggle",
};

static_assert(!KEY_NAMES.back().empty(), "every key name is listed");

constexpr std::pair<std::string_view, std::string_view> OLDER_NAMES[] = {
    {"OSLeft", "MetaLeft"},
    {"OSRight", "MetaRight"},
    {"LaunchMediaPlayer", "MediaSelect"},
};

constexpr std::pair<std::string_view, Modifier> MODIFIER_WORDS[] = {
    {"alt", Modifier::alt},
    {"ctrl", Modifier::control},
    {"shift", Modifier::shift},
    {"super", Modifier::super},
};

constexpr auto RETRY_STEP = std::chrono::milliseconds(250);
constexpr auto RETRY_FOR = std::chrono::seconds(5);

Status rebind(App& app, HotkeySlot slot, const Hotkey& hotkey) {
  Result<Shortcut> parsed = parse_hotkey(hotkey);
  if (!parsed) return fail(std::move(parsed).error());
  HotkeyBindings* bindings = app.states.hotkeys.get();
  if (bindings == nullptr) return fail(std::string(HOTKEY_STATE_MISSING));
  std::optional<Shortcut> current = bindings->get(slot);
  if (!current) return fail(std::string(HOTKEY_STATE_POISONED));
  if (*parsed == *current) return {};
  // The other slot's shortcut is ours already: registering it twice would
  // fail, or worse, leave one registration behind for two slots.
  std::optional<Shortcut> other =
      bindings->get(slot == HotkeySlot::popup ? HotkeySlot::reminder : HotkeySlot::popup);
  if (!other) return fail(std::string(HOTKEY_STATE_POISONED));
  if (*parsed == *other) return fail(std::string(platform::SHORTCUT_IN_USE));
  platform::Shell& shell = app.handle.shell();
  if (!shell.register_shortcut(*parsed)) return fail(std::string(platform::SHORTCUT_IN_USE));
  (void)shell.unregister_shortcut(*current);
  std::optional<bool> stored = bindings->locked([&](Shortcut& popup, Shortcut& reminder) {
    (slot == HotkeySlot::popup ? popup : reminder) = *parsed;
    return true;
  });
  if (!stored) return fail(std::string(HOTKEY_STATE_POISONED));
  return {};
}

}  // namespace

std::span<const std::string_view> key_names() { return KEY_NAMES; }

std::optional<std::string_view> key_for_name(std::string_view name) {
  for (std::string_view key : KEY_NAMES) {
    if (key == name) return key;
  }
  for (const auto& [older, modern] : OLDER_NAMES) {
    if (older == name) return modern;
  }
  return std::nullopt;
}

Result<Shortcut> parse_hotkey(const Hotkey& hotkey) {
  Shortcut shortcut;
  for (const std::string& word : hotkey.mods) {
    bool known = false;
    for (const auto& [name, modifier] : MODIFIER_WORDS) {
      if (word == name) {
        shortcut.modifiers |= static_cast<unsigned>(modifier);
        known = true;
      }
    }
    if (!known) return fail(fmt::format("unknown modifier: {}", echo(word)));
  }
  std::optional<std::string_view> key = key_for_name(hotkey.code);
  if (!key) return fail(fmt::format("unknown key: {}", echo(hotkey.code)));
  shortcut.key = std::string(*key);
  return shortcut;
}

Hotkey hotkey_of(const Shortcut& shortcut) {
  Hotkey hotkey;
  constexpr std::pair<Modifier, std::string_view> ORDER[] = {
      {Modifier::control, "ctrl"}, {Modifier::alt, "alt"}, {Modifier::shift, "shift"},
      {Modifier::super, "super"}};
  for (const auto& [modifier, word] : ORDER) {
    if (shortcut.has(modifier)) hotkey.mods.emplace_back(word);
  }
  hotkey.code = shortcut.key;
  return hotkey;
}

std::optional<Shortcut> HotkeyBindings::get(HotkeySlot slot) {
  return locked([slot](Shortcut& popup, Shortcut& reminder) {
    return slot == HotkeySlot::popup ? popup : reminder;
  });
}

bool HotkeyBindings::poisoned() {
  std::lock_guard lock(mutex_);
  return poisoned_;
}

Status register_with_retry(platform::Shell& shell, os::Clock& clock,
                           const Shortcut& shortcut) {
  const auto give_up = clock.now() + RETRY_FOR;
  while (true) {
    Status registered = shell.register_shortcut(shortcut);
    if (registered || clock.now() >= give_up) return registered;
    clock.sleep_for(RETRY_STEP);
  }
}

Status rebind_hotkey(App& app, const Hotkey& hotkey) {
  return rebind(app, HotkeySlot::popup, hotkey);
}

Status rebind_reminder_hotkey(App& app, const Hotkey& hotkey) {
  return rebind(app, HotkeySlot::reminder, hotkey);
}

void handle_global_shortcut(App& app, const Shortcut& shortcut, platform::ShortcutState state) {
  if (state == platform::ShortcutState::released) return;
  HotkeyBindings* bindings = app.states.hotkeys.get();
  if (bindings == nullptr) return;
  std::optional<HotkeySlot> slot;
  try {
    slot = bindings
               ->locked([&](Shortcut& popup, Shortcut& reminder) -> std::optional<HotkeySlot> {
                 if (shortcut == popup) return HotkeySlot::popup;
                 if (shortcut == reminder) return HotkeySlot::reminder;
                 return std::nullopt;
               })
               .value_or(std::nullopt);
  } catch (...) {
    return;
  }
  if (!slot) return;
  if (*slot == HotkeySlot::popup) {
    toggle_popup(app);
    return;
  }
  if (load_app_config(app.handle).onboarded) {
    (void)app.reminders.open_reminder(app);
  } else {
    show_popup(app, TRIGGER_SYSTEM, false);
  }
}

}  // namespace talvex::shell
