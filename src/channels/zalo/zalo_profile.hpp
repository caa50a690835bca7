#pragma once
// Zalo as the shared automation code sees it.

#include <array>
#include <string_view>

#include "channels/app_profile.hpp"

namespace talvex {

inline constexpr ChannelInfo ZALO_INFO{
    .id = "zalo", .displayName = "Zalo", .scopes = CONVERSATION_SCOPES,
    .hasThreads = false, .hasDmGroup = true, .streamsFull = false, .needsStatus = true,
    .readsReactions = false, .defaultScope = Scope::entire, .keepsPopupOpen = true,
    .needsAxPermission = false, .platforms = DESKTOP_PLATFORMS, .slowRefresh = true};

inline constexpr std::array<std::string_view, 1> ZALO_PROCESS_NAMES = {"Zalo"};

inline constexpr AppProfile ZALO_PROFILE{
    .app = ChatApp::zalo,
    .info = ZALO_INFO,
    .process_names = ZALO_PROCESS_NAMES,
    .window = {.window_class = CHROME_WINDOW_CLASS, .title = "Zalo",
               .match = AppWindowRule::Title::ends_with}};

}  // namespace talvex
