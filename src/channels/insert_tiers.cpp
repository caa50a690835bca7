#include "channels/insert_tiers.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "channels/uia.hpp"

namespace talvex {

using platform::Desktop;
using platform::Element;
using platform::WindowHandle;

ValueTier set_and_verify(Desktop& desktop, os::Clock& clock, const platform::Walker& walker,
                         const Element& box, std::string_view text, ValueCheck check) {
  std::optional<Element> field = find_value_capable(desktop, walker, box, 0);
  if (!field) return ValueTier::untouched;
  Result<platform::ValuePattern> pattern = value_pattern_of(desktop, *field);
  if (!pattern) return ValueTier::untouched;
  // SetValue replaces the whole draft: without the old value the box could
  // not be put back if the text does not take.
  Result<std::u16string> before = desktop.current_value(*pattern);
  if (!before) return ValueTier::untouched;
  if (!desktop.set_value(*pattern, unicode::to_utf16(text))) return ValueTier::untouched;
  clock.sleep_for(VALUE_APPLY_WAIT);
  Result<std::u16string> after = desktop.current_value(*pattern);
  const std::string read_back = after ? unicode::from_utf16(*after) : std::string();
  if (check(read_back, text)) return ValueTier::verified;
  if (!desktop.set_value(*pattern, *before)) return ValueTier::restore_failed;
  return ValueTier::restored;
}

WindowHandle window_root(Desktop& desktop, WindowHandle window) {
  return desktop.root_ancestor(window).value_or(window);
}

bool app_in_front(Desktop& desktop, std::span<const WindowHandle> roots) {
  std::optional<WindowHandle> foreground = desktop.foreground_window();
  if (!foreground) return false;
  const WindowHandle root = window_root(desktop, *foreground);
  return std::find(roots.begin(), roots.end(), root) != roots.end();
}

Status write_clipboard(Desktop& desktop, std::string_view text) {
  if (Status written = desktop.set_clipboard_text(unicode::to_utf16(text)); !written) {
    return fail(fmt::format("clipboard write failed: {}", written.error()));
  }
  return {};
}

std::string clipboard_note(std::string_view reason) {
  return fmt::format("{} — copied to clipboard, paste with Ctrl+V", reason);
}

Result<InsertResult> clipboard_fallback(Desktop& desktop, std::string_view text,
                                        std::string_view reason) {
  if (Status written = write_clipboard(desktop, text); !written) {
    return fail(std::move(written).error());
  }
  return InsertResult{.inserted = false, .copied = true, .note = clipboard_note(reason)};
}

Result<InsertResult> paste_into_app(Desktop& desktop, os::Clock& clock,
                                    const Element& window, const Element& box,
                                    std::string_view text, const PasteApp& app) {
  Result<WindowHandle> handle = desktop.native_window_handle(window);
  if (!handle) {
    return fail(fmt::format("{} window handle unavailable: {}", app.name, handle.error()));
  }
  const std::string not_in_front = fmt::format("Couldn't bring {} to the front", app.name);
  if (!desktop.set_foreground_window(*handle)) {
    return clipboard_fallback(desktop, text, not_in_front);
  }
  clock.sleep_for(FRONT_WAIT);
  if (Status focused = desktop.set_focus(box); !focused && app.focus_failed != nullptr) {
    app.focus_failed(focused.error());
  }
  clock.sleep_for(FOCUS_WAIT);
  if (Status written = write_clipboard(desktop, text); !written) {
    return fail(std::move(written).error());
  }
  // Half a second has passed since the app came to the front: whatever is
  // in front now gets the keystroke, so it goes only to the app.
  const WindowHandle roots[] = {window_root(desktop, *handle)};
  if (!app_in_front(desktop, roots)) {
    return InsertResult{.inserted = false, .copied = true, .note = clipboard_note(not_in_front)};
  }
  if (!desktop.send_ctrl_v()) {
    return clipboard_fallback(desktop, text, fmt::format("Couldn't paste into {}", app.name));
  }
  return InsertResult{.inserted = true, .copied = true, .note = ""};
}

}  // namespace talvex
