#pragma once
// The running process, as far as the backend needs it. On Windows:
// GetCurrentProcessId.

#include <cstdint>

namespace talvex::platform {

std::uint64_t current_process_id();

}  // namespace talvex::platform
