#include "os/app_dirs.hpp"

#include <cstdlib>

namespace talvex::os {

AppDirs AppDirs::from_environment() { return AppDirs(Mode::Environment, {}); }
AppDirs AppDirs::rooted_at(std::filesystem::path roaming) {
  return AppDirs(Mode::Rooted, std::move(roaming));
}
AppDirs AppDirs::unknown() { return AppDirs(Mode::Unknown, {}); }

namespace {

// The Linux counterpart of the roaming application-data folder.
Result<std::filesystem::path> roaming_from_environment() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".config";
  return fail("unknown path");
}

}  // namespace

Result<std::filesystem::path> AppDirs::config_dir() const {
  switch (mode_) {
    case Mode::Rooted:
      return root_ / APP_IDENTIFIER;
    case Mode::Environment: {
      Result<std::filesystem::path> roaming = roaming_from_environment();
      if (!roaming) return roaming;
      return *roaming / APP_IDENTIFIER;
    }
    case Mode::Unknown:
      break;
  }
  return fail("unknown path");
}

}  // namespace talvex::os
