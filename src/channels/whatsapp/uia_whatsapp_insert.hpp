#pragma once
// Puts a reply into WhatsApp Desktop's message box, never sending it. The box
// is chosen among the web document's editable fields by class token or
// position; its value is set and checked for equality, else WhatsApp is
// brought to the front and the text pasted while it stays in front, else the
// text is left on the clipboard. The notes are always empty.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/result.hpp"
#include "channels/chat_records.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

inline constexpr std::string_view WHATSAPP_INSERT_NOT_RUNNING =
    "WhatsApp isn't running, or its window couldn't be found. Open WhatsApp and focus a "
    "conversation, then try again.";

struct WhatsappComposerCandidate {
  platform::Element element;
  std::string class_name;  // empty when unreadable
  double y = 0;            // top edge on the screen; 0 when unreadable
};

// A blank text (after trimming) gives nothing inserted, nothing copied, and
// touches neither WhatsApp nor the clipboard.
Result<InsertResult> insert_into_whatsapp(platform::Desktop& desktop, os::Clock& clock,
                                          std::string_view text);

void collect_whatsapp_composers(platform::Desktop& desktop, const platform::Walker& walker,
                                const platform::Element& element, std::size_t depth,
                                std::size_t& budget, std::vector<WhatsappComposerCandidate>& out);
// By class token first, else the lowest on the screen (the first on a tie).
std::optional<std::size_t> pick_whatsapp_composer(
    const std::vector<std::pair<std::string, double>>& candidates);
// Equal and not empty once bidirectional marks are removed and both ends
// trimmed.
bool normalized_text_equals(std::string_view value, std::string_view text);

Result<InsertResult> paste_into_whatsapp(platform::Desktop& desktop, os::Clock& clock,
                                         const platform::Walker& walker,
                                         const platform::Element& window, std::string_view text);
Result<InsertResult> whatsapp_clipboard_tier(platform::Desktop& desktop, std::string_view text);

}  // namespace talvex
