#pragma once
// The system's wording of an errno value.

#include <string>
#include <system_error>

namespace talvex::os::linux_sys {

inline std::string os_reason(int error) { return std::system_category().message(error); }

}  // namespace talvex::os::linux_sys
