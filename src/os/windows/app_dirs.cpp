#include "os/app_dirs.hpp"

#include <shlobj.h>
#include <windows.h>

namespace talvex::os {

AppDirs AppDirs::from_environment() { return AppDirs(Mode::Environment, {}); }
AppDirs AppDirs::rooted_at(std::filesystem::path roaming) {
  return AppDirs(Mode::Rooted, std::move(roaming));
}
AppDirs AppDirs::unknown() { return AppDirs(Mode::Unknown, {}); }

namespace {

Result<std::filesystem::path> roaming_app_data() {
  wchar_t* folder = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  Result<std::filesystem::path> found = fail("unknown path");
  if (SUCCEEDED(hr) && folder != nullptr && *folder != L'\0') found = std::filesystem::path(folder);
  // Freed even when the call failed, as its contract asks.
  ::CoTaskMemFree(folder);
  return found;
}

}  // namespace

Result<std::filesystem::path> AppDirs::config_dir() const {
  switch (mode_) {
    case Mode::Rooted:
      return root_ / APP_IDENTIFIER;
    case Mode::Environment: {
      Result<std::filesystem::path> roaming = roaming_app_data();
      if (!roaming) return roaming;
      return *roaming / APP_IDENTIFIER;
    }
    case Mode::Unknown:
      break;
  }
  return fail("unknown path");
}

}  // namespace talvex::os
