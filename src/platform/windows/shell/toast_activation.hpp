#pragma once
// What the toast's Activated delegate reads from its arguments.

#include <inspectable.h>

#include <string>

namespace talvex::platform::windows {

// The activation's argument: the button's, or the toast's launch value for
// a tap on its body; empty when the platform gives none.
std::string activation_argument(IInspectable* args);

}  // namespace talvex::platform::windows
