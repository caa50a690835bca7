#pragma once
// Monitors and their scale, in physical pixels: the process is made
// per-monitor DPI aware (the manifest says so; this is the fallback for a
// program started without it), and each monitor's DPI comes from shcore's
// GetDpiForMonitor where the system has it.

#include <windows.h>

#include <vector>

#include "os/result.hpp"
#include "platform/shell.hpp"

namespace talvex::platform::windows {

// Makes the process per-monitor DPI aware where it is not yet; quietly does
// nothing where the system cannot.
void declare_dpi_awareness();

// The monitor's effective DPI divided by 96; 1.0 where the system cannot say.
double monitor_scale(HMONITOR monitor);

// Every monitor's full rectangle and scale, in the order the system
// enumerates them.
Result<std::vector<Monitor>> enumerate_monitors();

}  // namespace talvex::platform::windows
