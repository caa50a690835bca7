#include "channels/whatsapp/uia_whatsapp_insert.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "channels/insert_tiers.hpp"
#include "channels/uia.hpp"
#include "channels/whatsapp/whatsapp_parse.hpp"
#include "channels/whatsapp/whatsapp_window_finder.hpp"

namespace talvex {

namespace {

using platform::Desktop;
using platform::Element;
using platform::Property;
using platform::WindowHandle;

constexpr std::string_view LOG_TARGET = "talvex_lib::uia_whatsapp_insert";
constexpr std::string_view WEB_DOCUMENT_PREFIX = "RootWebArea";
constexpr std::string_view CONTENT_WINDOW_CLASS_PREFIX = "Chrome_WidgetWin_1";
// Class tokens of WhatsApp's message box.
constexpr std::string_view COMPOSER_TOKENS[] = {"x1k6rcq7", "x1odjw0f"};

bool has_composer_token(std::string_view class_name) {
  return std::any_of(std::begin(COMPOSER_TOKENS), std::end(COMPOSER_TOKENS),
                     [class_name](std::string_view token) {
                       return has_class_token(class_name, token);
                     });
}

bool equals_check(std::string_view read_back, std::string_view text) {
  return normalized_text_equals(read_back, text);
}

// The top-level windows that count as WhatsApp: its own window's, and that
// of the web content's window inside it.
std::vector<WindowHandle> expected_roots(Desktop& desktop, const platform::Walker& walker,
                                         const Element& window, WindowHandle handle) {
  std::vector<WindowHandle> roots;
  if (handle != 0) roots.push_back(window_root(desktop, handle));
  if (std::optional<Element> content = find_by_class_name_prefix(
          desktop, walker, window, CONTENT_WINDOW_CLASS_PREFIX, 0, UIA_NODE_BUDGET)) {
    Result<WindowHandle> content_handle = desktop.native_window_handle(*content);
    if (content_handle && *content_handle != 0) roots.push_back(window_root(desktop, *content_handle));
  }
  return roots;
}

}  // namespace

bool normalized_text_equals(std::string_view value, std::string_view text) {
  const std::string a = strip_direction_marks(value);
  return !a.empty() && a == strip_direction_marks(text);
}

void collect_whatsapp_composers(Desktop& desktop, const platform::Walker& walker,
                                const Element& element, std::size_t depth, std::size_t& budget,
                                std::vector<WhatsappComposerCandidate>& out) {
  if (control_type_name(desktop, element) == "Edit" && desktop.value_pattern(element)) {
    WhatsappComposerCandidate candidate{element, {}, 0};
    if (Result<std::u16string> cls = desktop.class_name(element)) {
      candidate.class_name = unicode::from_utf16(*cls);
    }
    if (Result<platform::Rect> rect = desktop.bounding_rect(element)) candidate.y = rect->top;
    out.push_back(std::move(candidate));
    return;
  }
  if (depth >= 200 || budget == 0) return;
  --budget;
  platform::Step child = desktop.first_child(walker, element, Property::control_type);
  while (child && child->has_value()) {
    collect_whatsapp_composers(desktop, walker, **child, depth + 1, budget, out);
    child = desktop.next_sibling(walker, **child, Property::control_type);
  }
}

std::optional<std::size_t> pick_whatsapp_composer(
    const std::vector<std::pair<std::string, double>>& candidates) {
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (has_composer_token(candidates[i].first)) return i;
  }
  std::optional<std::size_t> lowest;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!lowest || candidates[i].second > candidates[*lowest].second) lowest = i;
  }
  return lowest;
}

Result<InsertResult> whatsapp_clipboard_tier(Desktop& desktop, std::string_view text) {
  if (Status written = write_clipboard(desktop, text); !written) {
    return fail(std::move(written).error());
  }
  return InsertResult{.inserted = false, .copied = true, .note = ""};
}

Result<InsertResult> paste_into_whatsapp(Desktop& desktop, os::Clock& clock,
                                         const platform::Walker& walker, const Element& window,
                                         std::string_view text) {
  Result<WindowHandle> handle = desktop.native_window_handle(window);
  if (!handle) return fail(fmt::format("WhatsApp window handle unavailable: {}", handle.error()));
  const std::vector<WindowHandle> roots = expected_roots(desktop, walker, window, *handle);
  (void)desktop.set_foreground_window(*handle);
  (void)desktop.bring_window_to_top(*handle);
  if (!app_in_front(desktop, roots)) {
    log::debug(LOG_TARGET, "not in front after the switch; clipboard");
    return whatsapp_clipboard_tier(desktop, text);
  }
  clock.sleep_for(FRONT_WAIT);
  if (!app_in_front(desktop, roots)) {
    log::debug(LOG_TARGET, "lost the front while waiting; clipboard");
    return whatsapp_clipboard_tier(desktop, text);
  }
  clock.sleep_for(FOCUS_WAIT);
  if (Status written = write_clipboard(desktop, text); !written) {
    return fail(std::move(written).error());
  }
  if (!app_in_front(desktop, roots)) {
    log::debug(LOG_TARGET, "lost the front before the keystroke; left on the clipboard");
    return InsertResult{.inserted = false, .copied = true, .note = ""};
  }
  if (!desktop.send_ctrl_v()) {
    log::debug(LOG_TARGET, "Ctrl+V not sent; clipboard");
    return whatsapp_clipboard_tier(desktop, text);
  }
  log::debug(LOG_TARGET, "pasted");
  return InsertResult{.inserted = true, .copied = true, .note = ""};
}

Result<InsertResult> insert_into_whatsapp(Desktop& desktop, os::Clock& clock,
                                          std::string_view raw_text) {
  const std::string text = unicode::trim_white_space(raw_text);
  if (text.empty()) return InsertResult{.inserted = false, .copied = false, .note = ""};
  Result<UiaClient> client = open_uia_client(desktop);
  if (!client) return fail(std::move(client).error());
  WindowSearch window = find_whatsapp_window(desktop, client->automation, client->control_view);
  if (!window) return fail(std::move(window).error());
  if (!window->has_value()) return fail(std::string(WHATSAPP_INSERT_NOT_RUNNING));
  const platform::Walker& walker = client->control_view;

  std::optional<Element> document = find_by_automation_id_prefix(
      desktop, walker, **window, WEB_DOCUMENT_PREFIX, 0, UIA_NODE_BUDGET);
  if (!document) {
    log::debug(LOG_TARGET, "no web document; clipboard");
    return whatsapp_clipboard_tier(desktop, text);
  }
  std::vector<WhatsappComposerCandidate> candidates;
  std::size_t budget = UIA_NODE_BUDGET;
  collect_whatsapp_composers(desktop, walker, *document, 0, budget, candidates);
  std::vector<std::pair<std::string, double>> shapes;
  for (const WhatsappComposerCandidate& c : candidates) shapes.emplace_back(c.class_name, c.y);
  std::optional<std::size_t> chosen = pick_whatsapp_composer(shapes);
  if (!chosen) {
    log::debug(LOG_TARGET, "no message box; clipboard");
    return whatsapp_clipboard_tier(desktop, text);
  }
  switch (set_and_verify(desktop, clock, walker, candidates[*chosen].element, text, equals_check)) {
    case ValueTier::verified:
      log::debug(LOG_TARGET, "value set and verified");
      return InsertResult{.inserted = true, .copied = false, .note = ""};
    case ValueTier::restore_failed:
      // The box may hold the text already: a paste could double it.
      log::debug(LOG_TARGET, "value unconfirmed and not put back; clipboard");
      return whatsapp_clipboard_tier(desktop, text);
    case ValueTier::untouched:
    case ValueTier::restored:
      break;
  }
  return paste_into_whatsapp(desktop, clock, walker, **window, text);
}

}  // namespace talvex
