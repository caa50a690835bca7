#include <memory>

#include "platform/desktop.hpp"
#include "platform/windows/uia_desktop.hpp"

namespace talvex::platform {

Desktop& default_desktop() {
  static const std::unique_ptr<Desktop> desktop = make_uia_desktop();
  return *desktop;
}

}  // namespace talvex::platform
