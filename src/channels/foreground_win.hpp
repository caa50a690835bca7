#pragma once
// Which chat app is in front, and which conversation it shows, from the
// foreground window alone (no UI Automation, no waiting): the window's owning
// process is known by its image file's stem, and its title is the label of
// the conversation. Cheap enough for the popup hotkey on the main thread and
// the reminder loop's once-a-second detection. Every failure is an absent
// answer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "channels/app_profile.hpp"
#include "channels/chat_app.hpp"
#include "platform/desktop.hpp"

namespace talvex {

// Buffer sizes in UTF-16 units: a longer title arrives cut to 511 units, a
// longer image path is no answer.
inline constexpr std::size_t WINDOW_TITLE_UNITS = 512;
inline constexpr std::size_t IMAGE_PATH_UNITS = 1024;

// The trimmed title of the foreground window when its process is the named
// one; none for a blank title.
std::optional<std::string> foreground_window_title(platform::Desktop& desktop,
                                                   std::string_view process_name);
// ((left + right) / 2, (top + bottom) / 2) of the foreground window when its
// process is the named one.
std::optional<WindowCenter> foreground_window_center(platform::Desktop& desktop,
                                                     std::string_view process_name);
// The path's file name, cut before its last '.', equals the name (ASCII
// letters without regard to case, everything else exactly).
bool image_stem_matches(std::string_view image_path, std::string_view process_name);
std::optional<std::string> process_image_path(platform::Desktop& desktop, std::uint32_t pid);

// The probes with the app's process names, tried in the profile's order,
// each only when the ones before it gave nothing, on one reading of the
// foreground window and its process; the channels' foreground_center and
// foreground_title.
std::optional<WindowCenter> app_foreground_center(platform::Desktop& desktop,
                                                  const AppProfile& profile);
std::optional<std::string> app_foreground_title(platform::Desktop& desktop,
                                                const AppProfile& profile);

// The app in front (probed by its centre in the order of `profiles`) and its
// title as the label, both of the one foreground window read at the start:
// a switch to another window while the probe runs cannot pair one app with
// another window's title. The registry's overload hands in the registered
// apps' profiles.
std::optional<ConversationKey> detect_foreground_conversation(
    platform::Desktop& desktop, std::span<const AppProfile* const> profiles);

}  // namespace talvex
