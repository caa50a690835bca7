#include "platform/process.hpp"

#include <windows.h>

namespace talvex::platform {

std::uint64_t current_process_id() { return ::GetCurrentProcessId(); }

}  // namespace talvex::platform
