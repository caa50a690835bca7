#pragma once
// The Windows desktop: UI Automation through our own declarations of its
// COM interfaces (uia_com.hpp), windows and processes, input and the
// clipboard through Win32. Every failure is the system's text for its code
// (FormatMessageW). Walker steps that fetch properties go through cache
// requests, so a snapshot costs about one cross-process call per node and
// step.

#include <memory>

#include "platform/desktop.hpp"

namespace talvex::platform {

std::unique_ptr<Desktop> make_uia_desktop();

}  // namespace talvex::platform
