#pragma once
// The program's frame: the handlers installed before the loop, the setup
// step run once when it is ready, and the window rule (a close only hides).

#include <string>
#include <string_view>

#include "config/config.hpp"
#include "os/result.hpp"
#include "platform/shell.hpp"
#include "shell/app_log.hpp"

namespace talvex::shell {

struct App;

// "log-line" to every page, for the logger.
LogLineEmitter log_line_emitter(platform::AppHandle handle);

// Setup, in order: the logger, the configuration, both hotkeys and the
// managed states, start at login, the reminder states and tasks, the tray
// and its status task, and the popup on a first run.
Status setup_app(App& app);

// A close request was turned into hiding: closing the logs window also
// stops the "log-line" stream.
void handle_window_event(App& app, const std::string& label);

// Whether a page of the program may go to `url`: only within its own origin.
bool navigation_allowed(std::string_view url, std::string_view app_origin);

// "Talvex is already running. Press Ctrl+Alt+A to open it.": what a second
// copy tells the user, with the popup hotkey in words.
std::string already_running_text(const Hotkey& popup);
// The popup hotkey of the configuration as the copy that runs took it (the
// default where it does not parse), read without writing anything back.
Hotkey popup_hotkey_on_file(const platform::AppHandle& handle);

// Installs the command dispatcher, the window rule and the shortcut handler,
// the notice a refused second copy shows,
// then runs the shell with the setup step; answers the exit status once the
// background tasks have ended (the in-memory shell's loop returns right after
// setup's posted work).
int run(App& app);

}  // namespace talvex::shell
