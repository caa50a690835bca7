#pragma once
// WhatsApp Desktop as the shared automation code sees it. Its windows run
// under either of two process names, so both are probed.

#include <array>
#include <string_view>

#include "channels/app_profile.hpp"

namespace talvex {

inline constexpr ChannelInfo WHATSAPP_INFO{
    .id = "whatsapp", .displayName = "WhatsApp", .scopes = CONVERSATION_SCOPES,
    .hasThreads = false, .hasDmGroup = true, .streamsFull = false, .needsStatus = true,
    .readsReactions = false, .defaultScope = Scope::entire, .keepsPopupOpen = true,
    .needsAxPermission = true, .platforms = DESKTOP_PLATFORMS, .slowRefresh = false};

inline constexpr std::array<std::string_view, 2> WHATSAPP_PROCESS_NAMES = {"WhatsApp",
                                                                           "WhatsApp.Root"};

inline constexpr AppProfile WHATSAPP_PROFILE{
    .app = ChatApp::whatsapp,
    .info = WHATSAPP_INFO,
    .process_names = WHATSAPP_PROCESS_NAMES,
    .window = {.window_class = "WinUIDesktopWin32WindowClass", .title = "WhatsApp",
               .match = AppWindowRule::Title::equals}};

}  // namespace talvex
