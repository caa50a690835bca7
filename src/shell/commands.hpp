#pragma once
// The bodies of the shell's own commands: arguments in, the answer's JSON
// text or an error text out. The dispatcher has decoded the arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.hpp"
#include "config/config.hpp"

namespace talvex::shell {

struct App;

// "Hello, {}! You've been greeted from the backend!"
std::string greet(std::string_view name);

std::uint64_t begin_generation(App& app);
void cancel_generation(App& app);
// The source noted at the last popup hotkey press, once.
std::optional<std::string> get_detected_source(App& app);
// "unknown source: {}", or the configuration store's text.
Status set_last_source(App& app, const std::string& source);
// Rebinds both hotkeys, writes the record, puts the reminder settings in
// force and switches start at login; the first failing step's text.
Status save_config(App& app, const Config& config);
// Makes the start-at-login registration match; "launch-at-login: {}".
Status apply_launch_at_login(App& app, bool enable);
void open_onboarding(App& app);
// Starts the system's notification settings; a failure is only logged.
void open_notification_settings(App& app);

}  // namespace talvex::shell
