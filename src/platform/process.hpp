#pragma once
// The running process, as far as the backend needs it. On Windows:
// GetCurrentProcessId, OpenProcess for another one, and CreateProcessW for a
// program started on its own.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace talvex::platform {

std::uint64_t current_process_id();

// Whether a process with this id runs now (one that the caller may not
// look into counts as running). An id no process can have does not run.
bool process_running(std::uint64_t id);

// Starts `program` (found on the search path) with `arguments` and does not
// wait for it; it is reaped or released once it ends. The error is the
// system's wording.
Status start_detached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace talvex::platform
