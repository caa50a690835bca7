#include "channels/zalo/uia_zalo_insert.hpp"

#include <optional>
#include <string>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "channels/insert_tiers.hpp"
#include "channels/uia.hpp"
#include "channels/zalo/zalo_parse.hpp"
#include "channels/zalo/zalo_window_finder.hpp"

namespace talvex {

namespace {

constexpr std::string_view LOG_TARGET = "talvex_lib::uia_zalo_insert";
constexpr std::string_view MESSAGE_BOX_PREFIX = "richInput";

bool contains_text(std::string_view read_back, std::string_view text) {
  return read_back.find(text) != std::string_view::npos;
}

// Only the first "richInput" element is looked at, and it counts only with
// the Vietnamese placeholder in its name: another one could be any input.
std::optional<platform::Element> find_message_box(platform::Desktop& desktop,
                                                  const platform::Walker& walker,
                                                  const platform::Element& window) {
  std::optional<platform::Element> box = find_by_automation_id_prefix(
      desktop, walker, window, MESSAGE_BOX_PREFIX, 0, UIA_NODE_BUDGET);
  if (!box) return std::nullopt;
  Result<std::u16string> name = desktop.name(*box);
  const std::string text = name ? unicode::from_utf16(*name) : std::string();
  if (!zalo_placeholder_rest(text)) return std::nullopt;
  return box;
}

}  // namespace

Result<InsertResult> zalo_clipboard_fallback(platform::Desktop& desktop, std::string_view text,
                                             std::string_view reason) {
  return clipboard_fallback(desktop, text, reason);
}

Result<InsertResult> paste_into_zalo(platform::Desktop& desktop, os::Clock& clock,
                                     const platform::Element& window,
                                     const platform::Element& message_box, std::string_view text) {
  // A refused focus is left alone: Zalo keeps the focus in its box itself.
  return paste_into_app(desktop, clock, window, message_box, text, PasteApp{.name = "Zalo"});
}

Result<InsertResult> insert_into_zalo(platform::Desktop& desktop, os::Clock& clock,
                                      std::string_view raw_text, bool /*group*/) {
  const std::string text = unicode::trim_white_space(raw_text);
  if (text.empty()) return fail(std::string(NOTHING_TO_INSERT));
  Result<UiaClient> client = open_uia_client(desktop);
  if (!client) return fail(std::move(client).error());
  WindowSearch window = find_zalo_window(desktop, client->automation, client->control_view);
  if (!window) return fail(std::move(window).error());
  if (!window->has_value()) return fail(std::string(ZALO_NOT_RUNNING));

  std::optional<platform::Element> box = find_message_box(desktop, client->control_view, **window);
  if (!box) {
    log::debug(LOG_TARGET, "no message box; clipboard");
    return zalo_clipboard_fallback(desktop, text, ZALO_NO_MESSAGE_BOX);
  }
  switch (set_and_verify(desktop, clock, client->control_view, *box, text, contains_text)) {
    case ValueTier::verified:
      return InsertResult{.inserted = true, .copied = false, .note = ""};
    case ValueTier::restore_failed:
      // The box may hold the text already: a paste could double it.
      log::debug(LOG_TARGET, "value unconfirmed and not put back; clipboard");
      return zalo_clipboard_fallback(desktop, text, "Couldn't paste into Zalo");
    case ValueTier::untouched:
    case ValueTier::restored:
      break;
  }
  return paste_into_zalo(desktop, clock, **window, *box, text);
}

}  // namespace talvex
