#pragma once
// The reminder subsystem as the shell runs it: its three managed states,
// its two tasks and the bodies of the reminder commands.

#include "shell/app.hpp"

namespace talvex::shell {

ReminderWiring reminders_wired();

}  // namespace talvex::shell
