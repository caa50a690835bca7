#pragma once
// What the apps' inserters share: setting a message box's value and checking
// it took (leaving the box as it was when it did not), the check that the
// chat app's window is in front before any keystroke, the paste through the
// clipboard that Slack and Zalo do alike, and the clipboard fallback with its
// note. Each app keeps its own box choice and its own check of the value.
// Every wait is on the clock handed in.

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "os/result.hpp"
#include "channels/chat_records.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

inline constexpr std::string_view NOTHING_TO_INSERT = "Nothing to insert — the draft was empty.";

// How long an app gets to apply a value, to come to the front, and to move
// its focus.
inline constexpr std::chrono::milliseconds VALUE_APPLY_WAIT{120};
inline constexpr std::chrono::milliseconds FRONT_WAIT{400};
inline constexpr std::chrono::milliseconds FOCUS_WAIT{120};

// Whether what the box reads after SetValue shows the text took.
using ValueCheck = bool (*)(std::string_view read_back, std::string_view text);

enum class ValueTier {
  verified,        // the text stands in the box
  untouched,       // nothing was set: no value pattern, SetValue refused, or the
                   // box's value could not be read first (it could not be put back)
  restored,        // set but not confirmed; the box holds what it held before
  restore_failed,  // set but not confirmed, and putting it back failed
};

// From the box down, the first element with the Value pattern: its value is
// read, the text set, and after VALUE_APPLY_WAIT read back (unreadable reads
// as empty). When the check fails the old value is set back, so that a later
// paste does not land on top of the text already set.
ValueTier set_and_verify(platform::Desktop& desktop, os::Clock& clock,
                         const platform::Walker& walker, const platform::Element& box,
                         std::string_view text, ValueCheck check);

// The top-level window a window belongs to, or the window itself.
platform::WindowHandle window_root(platform::Desktop& desktop, platform::WindowHandle window);
// A foreground window exists and its top-level window is one of `roots`.
bool app_in_front(platform::Desktop& desktop, std::span<const platform::WindowHandle> roots);

// Fails with "clipboard write failed: {}".
Status write_clipboard(platform::Desktop& desktop, std::string_view text);

// The text on the clipboard, nothing inserted, and the note
// "{reason} — copied to clipboard, paste with Ctrl+V".
std::string clipboard_note(std::string_view reason);
Result<InsertResult> clipboard_fallback(platform::Desktop& desktop, std::string_view text,
                                        std::string_view reason);

// The paste tier of an app whose texts follow one pattern ("Slack", "Zalo"):
// "{app} window handle unavailable: {}" as an error; "Couldn't bring {app}
// to the front" and "Couldn't paste into {app}" as fallback reasons.
struct PasteApp {
  std::string_view name;
  // Told why the box refused the focus; the paste goes on, relying on the
  // focus the app keeps in its box.
  void (*focus_failed)(const std::string& reason) = nullptr;
};

// Brings the app's window to the front, waits, focuses the box, waits,
// writes the text to the clipboard and, only while the app's window is still
// in front, sends Ctrl+V. A window that is not in front right before the
// keystroke gets no keystroke: the text stays on the clipboard.
Result<InsertResult> paste_into_app(platform::Desktop& desktop, os::Clock& clock,
                                    const platform::Element& window,
                                    const platform::Element& box, std::string_view text,
                                    const PasteApp& app);

}  // namespace talvex
