#pragma once
// The running process, as far as the backend needs it. On Windows:
// GetCurrentProcessId, OpenProcess for another one, CreateProcessW for a
// program started on its own, and the Windows folder for the system's own
// programs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.hpp"

namespace talvex::os {

std::uint64_t current_process_id();

// Whether a process with this id runs now (one that the caller may not
// look into counts as running). An id no process can have does not run.
bool process_running(std::uint64_t id);

// Starts `program` (found on the search path) with `arguments` and does not
// wait for it; it is reaped or released once it ends. The error is the
// system's wording.
Status start_detached(const std::string& program, const std::vector<std::string>& arguments);
#ifndef _WIN32
// The same with the environment given ("NAME=value" entries) in place of
// this process's own (the GTK shell's, without the variables it set for
// itself; the Windows shell sets none).
Status start_detached(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment);
#endif

// A program of the system's own, to be started by this path: on Windows
// `name`.exe in the Windows folder, so that no program of that name in the
// current folder or on the search path runs instead; here, where the
// system has no such folder, `name` as it is. The system's wording when
// the folder cannot be read.
Result<std::string> system_program(std::string_view name);

}  // namespace talvex::os
