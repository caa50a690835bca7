#pragma once
// WhatsApp's web document through the desktop layer: the conversation
// snapshot (retried while the list settles, then taken once more with the
// text-range name fallback for nameless bubbles), the message-list and
// header finders over a snapshot, the live header label, the selection and
// the profile snapshot.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "os/result.hpp"
#include "channels/uia.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

inline constexpr std::string_view WHATSAPP_DOCUMENT_ID = "RootWebArea";
inline constexpr std::size_t WHATSAPP_HEADER_SEARCH_BUDGET = 2000;
inline constexpr std::size_t WHATSAPP_HEADER_SNAPSHOT_BUDGET = 64;
inline constexpr std::chrono::milliseconds WHATSAPP_RETRY_PAUSE{200};
inline constexpr std::chrono::milliseconds WHATSAPP_SETTLE_LIMIT{4000};

// The document's snapshot (absent: WhatsApp is not running or shows no
// document) and the window's process id (0 when unreadable).
struct WhatsappSnapshot {
  std::optional<UiaNode> root;
  std::int32_t pid = 0;
};

Result<WhatsappSnapshot> snapshot_whatsapp_conversation(platform::Desktop& desktop,
                                                        os::Clock& clock);

// The name fallback: the text of the element's range in the document, for
// bubbles whose class holds both "x1n2onr6" and "xscbp6u".
std::optional<std::string> whatsapp_text_range_name(platform::Desktop& desktop,
                                                    const std::optional<platform::TextPattern>& pattern,
                                                    const platform::Element& element,
                                                    std::string_view class_name);

// The text-range snapshot unless only the plain one holds rows.
std::optional<UiaNode> choose_whatsapp_snapshot(std::optional<UiaNode> text_range,
                                                std::optional<UiaNode> plain);

// Nodes of `root`'s tree; null when there is none.
const UiaNode* find_whatsapp_message_list(const UiaNode& root);
const UiaNode* find_whatsapp_header_bar(const UiaNode& root, const UiaNode& list);
const UiaNode* find_whatsapp_header_button(const UiaNode& root, const UiaNode& list);

// The conversation's name from a snapshot of the live header element: its
// name without the subtitle ("last seen ...", "online").
std::optional<std::string> whatsapp_label_from_header(const UiaNode& header);

// The header's label, found live below the document by the header button's
// name. Every failure is an absent label.
std::optional<std::string> read_whatsapp_header_label(platform::Desktop& desktop,
                                                      std::string_view button_name);

// The document's selected text; every failure and absence is empty.
std::string read_whatsapp_selection(platform::Desktop& desktop);

// The profile snapshot: no window, no document, a client failure, or the
// document's snapshot.
struct WhatsappNotRunning {
  bool operator==(const WhatsappNotRunning&) const = default;
};
struct NoRootWebArea {
  bool operator==(const NoRootWebArea&) const = default;
};
struct WhatsappUiaError {
  std::string text;
  bool operator==(const WhatsappUiaError&) const = default;
};
using ProfileSnapshot = std::variant<WhatsappNotRunning, NoRootWebArea, WhatsappUiaError, UiaNode>;

ProfileSnapshot snapshot_whatsapp_profile(platform::Desktop& desktop);

}  // namespace talvex
