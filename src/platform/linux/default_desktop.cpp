#include "platform/linux/default_desktop.hpp"

#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>

#include "platform/desktop.hpp"

namespace talvex::platform {

std::optional<std::filesystem::path> desktop_scene_path() {
  const char* name = std::getenv(std::string(DESKTOP_SCENE_VARIABLE).c_str());
  if (name == nullptr || *name == '\0') return std::nullopt;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(name, ec);
  // Without a working folder the name stays as given; opening it says why.
  return ec ? std::filesystem::path(name) : absolute;
}

Result<std::unique_ptr<FakeDesktop>> desktop_from_environment(Clock& clock) {
  std::optional<std::filesystem::path> path = desktop_scene_path();
  if (!path) return std::make_unique<FakeDesktop>(Scene{}, clock);
  Result<Scene> scene = load_scene_file(*path);
  if (!scene) return fail(scene.error());
  return std::make_unique<FakeDesktop>(std::move(scene).value(), clock);
}

std::unique_ptr<FakeDesktop> desktop_from_environment_or_empty(Clock& clock, std::ostream& errors) {
  Result<std::unique_ptr<FakeDesktop>> loaded = desktop_from_environment(clock);
  if (loaded) return std::move(loaded).value();
  errors << "talvex: desktop scene not loaded (" << loaded.error() << "); no chat app is running\n";
  errors.flush();
  return std::make_unique<FakeDesktop>(Scene{}, clock);
}

// On this platform the default desktop is the in-memory one, on the
// machine's clock: a scene's timed changes happen that long after start.
Desktop& default_desktop() {
  static const std::unique_ptr<FakeDesktop> desktop =
      desktop_from_environment_or_empty(default_clock(), std::cerr);
  return *desktop;
}

}  // namespace talvex::platform
