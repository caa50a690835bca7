#pragma once
// The texts the notification area and the tray menu take: fixed character
// buffers of the notify-icon record, and menu item strings.

#include <cstddef>
#include <string>
#include <string_view>

namespace talvex::platform::windows {

// The capacities of the notify-icon record's buffers, terminator included.
inline constexpr std::size_t TOOLTIP_CAPACITY = 128;
inline constexpr std::size_t BALLOON_TITLE_CAPACITY = 64;
inline constexpr std::size_t BALLOON_TEXT_CAPACITY = 256;

// `text` as UTF-16 in at most `capacity - 1` units, so that the terminator
// fits; a cut never splits a surrogate pair.
std::wstring fit_utf16(std::string_view text, std::size_t capacity);

// A menu item's string: the text with "&" doubled (it would mark a mnemonic),
// then a tab and the accelerator's label when there is one.
std::wstring menu_item_string(std::string_view text, std::string_view accelerator_label);

}  // namespace talvex::platform::windows
