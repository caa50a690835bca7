#pragma once
// Puts a reply into Zalo's message box, never sending it: the box's value set
// and checked, else pasted with Ctrl+V after bringing Zalo to the front,
// else left on the clipboard with a note.

#include <string_view>

#include "os/result.hpp"
#include "channels/chat_records.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

inline constexpr std::string_view ZALO_NOT_RUNNING =
    "Zalo isn't running, or its window couldn't be found. Open Zalo and focus a conversation, "
    "then try again.";
inline constexpr std::string_view ZALO_NO_MESSAGE_BOX = "Couldn't find Zalo's message box";

// The text is trimmed first; a blank text fails with "Nothing to insert — the
// draft was empty." and touches nothing. The group flag is not consulted.
Result<InsertResult> insert_into_zalo(platform::Desktop& desktop, os::Clock& clock,
                                      std::string_view text, bool group);
Result<InsertResult> paste_into_zalo(platform::Desktop& desktop, os::Clock& clock,
                                     const platform::Element& window,
                                     const platform::Element& message_box, std::string_view text);
Result<InsertResult> zalo_clipboard_fallback(platform::Desktop& desktop, std::string_view text,
                                             std::string_view reason);

}  // namespace talvex
