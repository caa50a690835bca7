#pragma once
// The two global hotkeys: the key names and modifier words a stored `Hotkey`
// may use, the shortcuts they stand for, the bindings in force, rebinding
// with its rollback rule, and what a press does.

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/result.hpp"
#include "config/config.hpp"
#include "os/clock.hpp"
#include "platform/shell.hpp"

namespace talvex::shell {

struct App;

// Every accepted key name (the modern names, 215 of them), in table order.
std::span<const std::string_view> key_names();
// The key a name stands for: itself, or the modern name of one of the three
// older names; none for anything else (compared byte for byte).
std::optional<std::string_view> key_for_name(std::string_view name);

// "unknown modifier: {}" for the first word that is not "alt", "ctrl",
// "shift" or "super", then "unknown key: {}" for the code.
Result<platform::Shortcut> parse_hotkey(const Hotkey& hotkey);

// The stored form of a shortcut: each modifier once, in the order ctrl,
// alt, shift, super.
Hotkey hotkey_of(const platform::Shortcut& shortcut);

inline constexpr std::string_view HOTKEY_STATE_MISSING = "hotkey state missing";
inline constexpr std::string_view HOTKEY_STATE_POISONED = "hotkey state poisoned";

enum class HotkeySlot { popup, reminder };

// The shortcuts in force, popup first. A holder that fails while holding
// the lock leaves it poisoned for good: rebinding then answers
// "hotkey state poisoned" and presses are ignored.
class HotkeyBindings {
 public:
  HotkeyBindings(platform::Shortcut popup, platform::Shortcut reminder)
      : popup_(std::move(popup)), reminder_(std::move(reminder)) {}

  // Runs `work` with both slots under the lock; none when poisoned. An
  // exception from `work` poisons the lock and passes on.
  template <class F>
  auto locked(F&& work) -> std::optional<decltype(work(std::declval<platform::Shortcut&>(),
                                                      std::declval<platform::Shortcut&>()))> {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::nullopt;
    try {
      return work(popup_, reminder_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  std::optional<platform::Shortcut> get(HotkeySlot slot);
  bool poisoned();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  platform::Shortcut popup_;
  platform::Shortcut reminder_;
};

// Registers `shortcut`, and while the system refuses it keeps trying every
// 250 ms for up to 5 s on `clock`: a restarted program starts while the old
// process still holds its hotkeys. Answers the last refusal's text.
Status register_with_retry(platform::Shell& shell, os::Clock& clock,
                           const platform::Shortcut& shortcut);

// Makes `hotkey` the slot's shortcut: registered before the old one is let
// go, so that a refused shortcut never leaves the program without one.
Status rebind_hotkey(App& app, const Hotkey& hotkey);
Status rebind_reminder_hotkey(App& app, const Hotkey& hotkey);

// The facility's handler: presses of the popup shortcut toggle the popup,
// presses of the reminder shortcut open the reminders (or the popup while
// onboarding is not finished); releases do nothing.
void handle_global_shortcut(App& app, const platform::Shortcut& shortcut,
                            platform::ShortcutState state);

}  // namespace talvex::shell
