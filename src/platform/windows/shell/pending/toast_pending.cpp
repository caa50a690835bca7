// Stands in for the toast until its implementation is in the tree (the
// build adds this file only while no toast*.cpp is beside the shell): the
// shell falls back to its tray balloon.
#include "platform/windows/shell/toast.hpp"

namespace talvex::platform::windows {

Status show_toast(const Notification&, std::wstring_view) { return fail("the toast API is not in this build"); }

}  // namespace talvex::platform::windows
