#pragma once
// The tray icon: its menu with the hotkeys as accelerators, what each item
// does, and the status pass every 15 s (model server, model name, the
// reminders due today, the tooltip).

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "os/result.hpp"
#include "config/config.hpp"

namespace talvex::shell {

struct App;

inline constexpr std::string_view STATUS_CONNECTED = "\U0001F7E2 LLM connected";
inline constexpr std::string_view STATUS_DISCONNECTED = "\U0001F534 LLM disconnected";
inline constexpr std::string_view LOGS_LABEL = "logs";
inline constexpr auto TRAY_STATUS_EVERY = std::chrono::seconds(15);

// "Control+Alt+KeyA"; none for no modifiers, no key or a word outside the
// four. Each modifier is written once.
std::optional<std::string> hotkey_accelerator_text(const Hotkey& hotkey);
// How the tray's tooltip writes a hotkey: in symbols ("⌃⌥A", the Windows
// tray's), or in the words the page shows ("Ctrl+Alt+A"), which the Linux
// desktop's page uses and its tray too.
enum class HotkeyWriting { symbols, words };
#ifdef _WIN32
inline constexpr HotkeyWriting TRAY_HOTKEY_WRITING = HotkeyWriting::symbols;
#else
inline constexpr HotkeyWriting TRAY_HOTKEY_WRITING = HotkeyWriting::words;
#endif
// "Talvex — ⌃⌥A" or "Talvex — Ctrl+Alt+A", or "Talvex" when nothing is left
// to show.
std::string tray_tooltip_text(const Hotkey& hotkey, HotkeyWriting writing = TRAY_HOTKEY_WRITING);
// "Talvex — {} reminders"
std::string reminders_tooltip_text(std::size_t count);
// Whether the page writes the hotkey as chosen: each word of `mods` one of
// the four, none twice, and a key.
bool hotkey_well_formed(const Hotkey& hotkey);
// "Ctrl+Alt+A": a hotkey as the page writes it on Windows, which the Linux
// page does too (ui/src/hotkeys.ts): modifiers in the order Ctrl, Alt,
// Shift, Win, "Key" dropped before one letter only ("KeyboardLayoutSelect"
// stays whole), "Digit" dropped. A hotkey that is not well formed keeps
// its stored order, each modifier once, a word outside the four left out.
std::string hotkey_label(const Hotkey& hotkey);
// The notification's body when no tray host shows the icon.
std::string tray_unavailable_text(const Hotkey& hotkey);

// What the tray shows of what the status pass sets; none where it is not
// known, which the next pass then writes.
struct TrayShown {
  std::optional<std::string> status;
  std::optional<std::string> model;
  std::optional<std::string> tooltip;
};

// The menu items whose texts the status pass changes, and what the tray
// shows (as built, then as the passes set it).
struct TrayHandles {
  std::string status_id = "status";
  std::string model_id = "model";
  TrayShown shown;
};

// Builds the tray once; the accelerators and tooltip show the hotkeys in
// force. "missing window icon" when the application has none.
Result<TrayHandles> build_tray(App& app);
void handle_tray_menu_event(App& app, const std::string& id);
// What "Quit" does, and the system's request to end as well: the background
// tasks begin to end, and the loop ends with status 0 (`run` waits for the
// tasks, then the application goes).
void quit(App& app);
// No tray host shows the icon: a Warn record and one notification naming the
// popup hotkey in force, the program's only way in then.
void report_tray_unavailable(App& app);

// One pass of the status task: writes only what differs from what the tray
// shows, and answers what it shows afterwards (a failed write stays unknown,
// so the next pass writes it again).
TrayShown tray_status_pass(App& app, const TrayHandles& handles);
// Passes until `stop`, 15 s apart on the application's clock.
void tray_status_loop(App& app, TrayHandles handles, std::stop_token stop = {});

}  // namespace talvex::shell
