#pragma once
// On this machine the platform's desktop is the in-memory one, built from the
// scene file named by TALVEX_DESKTOP_SCENE, or empty (no chat app running).

#include <filesystem>
#include <memory>
#include <ostream>
#include <string_view>

#include "os/result.hpp"
#include "os/clock.hpp"
#include "platform/fake/desktop.hpp"

namespace talvex::platform {

// The environment variable that names the program's scene file.
inline constexpr std::string_view DESKTOP_SCENE_VARIABLE = "TALVEX_DESKTOP_SCENE";

// The scene file the variable names, a relative name taken from the current
// working folder; none when the variable is unset or empty.
std::optional<std::filesystem::path> desktop_scene_path();

// The desktop of the scene file the variable names, on `clock`, or an empty
// desktop when it is unset or empty. A file that cannot be read or parsed
// fails with its path and the reason.
Result<std::unique_ptr<FakeDesktop>> desktop_from_environment(os::Clock& clock);

// desktop_from_environment, with a failure written to `errors` as one line
// and answered by an empty desktop: the program still runs, and says why it
// sees no chat app.
std::unique_ptr<FakeDesktop> desktop_from_environment_or_empty(os::Clock& clock, std::ostream& errors);

// Each text the program writes into a message box or onto the clipboard of
// the desktop, one line on `out` ("talvex: desktop: composer now holds:
// ..."): the program's only way to show what an insertion wrote here.
void print_desktop_writes(FakeDesktop& desktop, std::ostream& out);

}  // namespace talvex::platform
