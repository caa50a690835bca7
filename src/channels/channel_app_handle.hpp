#pragma once
// The application handle for chat-app code that is not handed one (the
// WhatsApp channel's lookup of the user's configured name). Set once, by the
// shell's setup; a second setting is ignored.

#include <optional>

#include "platform/shell.hpp"

namespace talvex {

// False when it was set already; the first value stays.
bool set_channel_app_handle(platform::AppHandle handle);
// None until setup has set it.
std::optional<platform::AppHandle> channel_app_handle();

}  // namespace talvex
