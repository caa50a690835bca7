#pragma once
// The popup (the window "main"): showing it with "popup-shown", the popup
// hotkey's toggle that places it over the chat app in front, and the opener
// of the settings window.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/result.hpp"
#include "platform/shell.hpp"

namespace talvex::shell {

struct App;

inline constexpr std::string_view POPUP_LABEL = "main";
inline constexpr std::string_view SETTINGS_LABEL = "settings";
inline constexpr std::string_view TRIGGER_HOTKEY = "hotkey";
inline constexpr std::string_view TRIGGER_SYSTEM = "system";
inline constexpr std::string_view TRIGGER_TRAY = "tray";
// The popup's size in logical pixels.
inline constexpr double POPUP_WIDTH = 640;
inline constexpr double POPUP_HEIGHT = 620;

// {"trigger": trigger}
std::string serialize_popup_shown_payload(std::string_view trigger);

// The popup's top-left corner on the first monitor whose full rectangle
// holds the anchor, centred and kept on it; none when no monitor holds it.
std::optional<platform::PhysicalPosition> popup_position(std::span<const platform::Monitor> monitors,
                                                         double anchor_x, double anchor_y);

// Shows and focuses the popup; "popup-shown" goes out when it was hidden
// (or its visibility is unknown), or always with `force`.
void show_popup(App& app, std::string_view trigger, bool force);
// A page has begun to listen for `event`. When it is the popup's page
// listening for "popup-shown" while the popup is shown, and the page has not
// heard that showing (it was still loading), "popup-shown" goes out again
// with the showing's trigger.
void popup_page_listens(App& app, std::string_view label, std::string_view event);
// Hides a visible, focused popup, or leaves it hidden when it was so as the
// press began and has been hidden since; otherwise notes the chat app in
// front, places the popup and shows it.
void toggle_popup(App& app);
// "settings window not found", or the shell's text of a failed show or focus.
Status open_settings(App& app);

}  // namespace talvex::shell
