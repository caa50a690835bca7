#pragma once
// Slack Desktop as the shared automation code sees it.

#include <array>
#include <string_view>

#include "channels/app_profile.hpp"

namespace talvex {

inline constexpr ChannelInfo SLACK_INFO{
    .id = "slack", .displayName = "Slack", .scopes = THREADED_SCOPES,
    .hasThreads = true, .hasDmGroup = false, .streamsFull = true, .needsStatus = false,
    .readsReactions = false, .defaultScope = Scope::auto_, .keepsPopupOpen = false,
    .needsAxPermission = true, .platforms = DESKTOP_PLATFORMS, .slowRefresh = true};

inline constexpr std::array<std::string_view, 1> SLACK_PROCESS_NAMES = {"Slack"};

inline constexpr AppProfile SLACK_PROFILE{
    .app = ChatApp::slack,
    .info = SLACK_INFO,
    .process_names = SLACK_PROCESS_NAMES,
    .window = {.window_class = CHROME_WINDOW_CLASS, .title = "Slack",
               .match = AppWindowRule::Title::ends_with}};

}  // namespace talvex
