#pragma once
// The pure rules of the desktop shell that are its own (those it shares
// with the other shells are in platform/shell_rules.hpp): key names to X key
// symbols, accelerators with X key symbols, the start-at-login entry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.hpp"
#include "platform/shell.hpp"
#include "platform/shell_rules.hpp"

namespace talvex::platform::gtk {

// The X key symbol of a KeyboardEvent code ("KeyA", "F9", "Space").
std::optional<unsigned> keysym_for_code(std::string_view code);

// An accelerator in the menu syntax with its key as an X key symbol.
Result<Accelerator> parse_accelerator(std::string_view text);

// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) joined with the
// entry's name; "unknown path" without either.
Result<std::filesystem::path> autostart_entry_path();
// The entry that starts `program` at login, quoted for the Exec key.
std::string autostart_entry(std::string_view name, const std::filesystem::path& program);

}  // namespace talvex::platform::gtk
