// On this machine the platform's desktop is the in-memory one, built from the
// scene file named by TALVEX_DESKTOP_SCENE (or empty: no chat app running).
#include <cstdlib>
#include <memory>
#include <string>

#include "base/log.hpp"
#include "platform/desktop.hpp"
#include "platform/fake/desktop.hpp"

namespace talvex::platform {

Result<std::unique_ptr<FakeDesktop>> desktop_from_environment() {
  const char* path = std::getenv(std::string(DESKTOP_SCENE_VARIABLE).c_str());
  if (path == nullptr || *path == '\0') return std::make_unique<FakeDesktop>();
  Result<Scene> scene = load_scene_file(path);
  if (!scene) return fail(scene.error());
  return std::make_unique<FakeDesktop>(std::move(scene).value());
}

// On this platform the default desktop is the in-memory one.
Desktop& default_desktop() {
  static const std::unique_ptr<FakeDesktop> desktop = [] {
    Result<std::unique_ptr<FakeDesktop>> loaded = desktop_from_environment();
    if (loaded) return std::move(loaded).value();
    log::warn("talvex_lib::platform::fake_desktop", "desktop scene not loaded ({}); no chat app is running",
              loaded.error());
    return std::make_unique<FakeDesktop>();
  }();
  return *desktop;
}

}  // namespace talvex::platform
