// Command calls as a page could send them: the first byte picks the
// command, the rest is the argument text. Each call runs against the
// in-memory shell in a folder of its own and must be answered once.
// The model commands are left out: their bodies reach the network.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "platform/fake/clock.hpp"
#include "platform/fake/shell.hpp"
#include "shell/app.hpp"
#include "shell/dispatcher.hpp"
#include "shell/hotkeys.hpp"

using namespace talvex;

namespace {

class QueuedTasks final : public shell::TaskRunner {
 public:
  void spawn(std::function<void()> work) override { queued.push_back(std::move(work)); }
  void run_all() {
    while (!queued.empty()) {
      std::function<void()> next = std::move(queued.front());
      queued.erase(queued.begin());
      next();
    }
  }
  std::vector<std::function<void()>> queued;
};

const std::vector<std::string_view>& commands() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (std::string_view name : shell::command_names()) {
      if (name != "ai_action" && name != "ai_health") out.push_back(name);
    }
    return out;
  }();
  return names;
}

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::filesystem::path p = std::filesystem::temp_directory_path() /
                              ("talvex-fuzz-dispatcher-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view name = commands()[data[0] % commands().size()];
  const std::string args(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::error_code ignored;
  std::filesystem::remove_all(folder() / os::APP_IDENTIFIER, ignored);

  platform::FakeShell fake;
  platform::FakeClock clock;
  QueuedTasks tasks;
  {
    shell::App app{platform::AppHandle(os::AppDirs::rooted_at(folder()), fake), clock, tasks};
    app.start_program = [](const std::string&, const std::vector<std::string>&) -> Status {
      return fail("not started");
    };
    app.states.hotkeys = std::make_shared<shell::HotkeyBindings>(
        platform::Shortcut{static_cast<unsigned>(platform::Modifier::control), "KeyA"},
        platform::Shortcut{static_cast<unsigned>(platform::Modifier::alt), "KeyR"});
    app.states.generation = std::make_shared<GenerationCounter>();
    app.states.detected = std::make_shared<shell::DetectedSource>();
    int answers = 0;
    platform::Responder responder([&answers](bool, std::string) { ++answers; });
    const bool known = shell::dispatch_command(
        app, platform::CommandCall{std::string(name), args, "main", fake.app_origin(), responder});
    tasks.run_all();
    if (!known || answers != 1) __builtin_trap();
  }
  return 0;
}
