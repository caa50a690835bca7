#pragma once
// The toast's content as the notification API reads it: two text lines (the
// title shown first, then the body) and one action button.

#include <string>
#include <string_view>

namespace talvex::platform::windows {

// `text` as XML character data or attribute value: &, <, >, " and ' as
// entity references; characters XML 1.0 forbids (control characters other
// than tab, line feed and carriage return) left out, as a document holding
// them would not load.
std::string xml_escape(std::string_view text);

// The toast document: a tap on the toast's body reports "open", the button
// labelled `action_label` reports `action_argument`.
std::string toast_xml(std::string_view title, std::string_view body, std::string_view action_label,
                      std::string_view action_argument);

}  // namespace talvex::platform::windows
