#include "platform/linux/default_desktop.hpp"

#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>

#include "base/unicode.hpp"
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

Result<std::unique_ptr<FakeDesktop>> desktop_from_environment(os::Clock& clock) {
  std::optional<std::filesystem::path> path = desktop_scene_path();
  if (!path) return std::make_unique<FakeDesktop>(Scene{}, clock);
  Result<Scene> scene = load_scene_file(*path);
  if (!scene) return fail(scene.error());
  return std::make_unique<FakeDesktop>(std::move(scene).value(), clock);
}

std::unique_ptr<FakeDesktop> desktop_from_environment_or_empty(os::Clock& clock, std::ostream& errors) {
  Result<std::unique_ptr<FakeDesktop>> loaded = desktop_from_environment(clock);
  if (loaded) return std::move(loaded).value();
  errors << "talvex: desktop scene not loaded (" << loaded.error() << "); no chat app is running\n";
  errors.flush();
  return std::make_unique<FakeDesktop>(Scene{}, clock);
}

void print_desktop_writes(FakeDesktop& desktop, std::ostream& out) {
  desktop.observe_writes([&out](std::u16string_view where, std::u16string_view text) {
    out << "talvex: desktop: " << unicode::from_utf16(where) << " now holds: " << unicode::from_utf16(text) << "\n";
    out.flush();
  });
}

// On this platform the default desktop is the in-memory one, on the
// machine's clock: a scene's timed changes happen that long after start.
// Nobody sees its chat app, so what the program writes into it is printed.
Desktop& default_desktop() {
  static const std::unique_ptr<FakeDesktop> desktop = [] {
    std::unique_ptr<FakeDesktop> made = desktop_from_environment_or_empty(os::default_clock(), std::cerr);
    print_desktop_writes(*made, std::cerr);
    return made;
  }();
  return *desktop;
}

}  // namespace talvex::platform
