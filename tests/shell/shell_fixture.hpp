#pragma once
// The shell's tests run against the in-memory shell, a virtual clock, a
// task runner that runs tasks when the test says, and a fresh application
// folder; a chat app can be put in front on an in-memory desktop.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config/config_store.hpp"
#include "platform/desktop.hpp"
#include "platform/fake/clock.hpp"
#include "platform/fake/desktop.hpp"
#include "platform/fake/shell.hpp"
#include "shell/app.hpp"
#include "shell/app_log.hpp"
#include "shell/tray.hpp"
#include "support/front_window.hpp"
#include "support/printers.hpp"
#include "support/temp_dir.hpp"

namespace talvex::shell::testing {

class QueuedTasks final : public TaskRunner {
 public:
  void spawn(std::function<void()> work) override { queued.push_back(std::move(work)); }
  // Runs the tasks queued so far (and those they queue), in order.
  std::size_t run_all() {
    std::size_t ran = 0;
    while (!queued.empty()) {
      std::function<void()> next = std::move(queued.front());
      queued.erase(queued.begin());
      next();
      ++ran;
    }
    return ran;
  }
  std::vector<std::function<void()>> queued;
};

// A tray tooltip as this platform's tray writes it: in symbols or in words.
inline std::string tooltip_as_written(std::string symbols, std::string words) {
  return TRAY_HOTKEY_WRITING == HotkeyWriting::words ? words : symbols;
}
// The tooltip for the default popup hotkey.
inline const std::string DEFAULT_TOOLTIP =
    tooltip_as_written("Talvex \u2014 \u2303\u2325A", "Talvex \u2014 Ctrl+Alt+A");

inline platform::Shortcut shortcut(unsigned modifiers, std::string key) {
  return platform::Shortcut{modifiers, std::move(key)};
}
inline constexpr unsigned ALT = static_cast<unsigned>(platform::Modifier::alt);
inline constexpr unsigned CTRL = static_cast<unsigned>(platform::Modifier::control);
inline constexpr unsigned SHIFT = static_cast<unsigned>(platform::Modifier::shift);
inline constexpr unsigned SUPER = static_cast<unsigned>(platform::Modifier::super);

inline const platform::Shortcut CTRL_ALT_A = shortcut(CTRL | ALT, "KeyA");
inline const platform::Shortcut ALT_R = shortcut(ALT, "KeyR");

// A chat app's window in front, its rectangle in physical pixels.
inline platform::Scene app_in_front(std::u16string image,
                                    platform::Rect rect = {100, 50, 1380, 850}) {
  return talvex::testing::in_front(talvex::testing::app_window(std::move(image), u"general", rect));
}

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    LOG_STREAM_ENABLED = false;
    // No test starts a real program: each start is recorded and fails as an
    // absent program would.
    app.start_program = [this](const std::string& program, const std::vector<std::string>& arguments) -> Status {
      std::string line = program;
      for (const std::string& a : arguments) line += " " + a;
      started_programs.push_back(line);
      return fail("No such file or directory");
    };
  }
  ~ShellTest() override { LOG_STREAM_ENABLED = false; }

  std::filesystem::path config_file() const {
    return dir.path() / "com.talvex.app" / "config.json";
  }
  void write_config(const Config& config) {
    std::filesystem::create_directories(config_file().parent_path());
    std::ofstream(config_file()) << config_to_file_form(config);
  }
  std::optional<std::string> config_text() const {
    std::ifstream in(config_file());
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  Config onboarded() {
    Config c = default_config();
    c.onboarded = true;
    return c;
  }
  // The managed states that setup adds, without running it.
  void add_states(platform::Shortcut popup = CTRL_ALT_A, platform::Shortcut reminder = ALT_R) {
    app.states.hotkeys = std::make_shared<HotkeyBindings>(popup, reminder);
    app.states.generation = std::make_shared<GenerationCounter>();
    app.states.detected = std::make_shared<DetectedSource>();
  }
  // Calls a command from the program's own page and answers when it is
  // answered, running the queued tasks for task commands.
  platform::Answer call(std::string_view name, std::string args = "{}",
                        std::string_view label = "main") {
    std::size_t index = shell.invoke(label, name, std::move(args));
    tasks.run_all();
    std::optional<platform::Answer> answer = shell.answer(index);
    EXPECT_TRUE(answer.has_value()) << name << " was not answered";
    return answer.value_or(platform::Answer{false, "<none>"});
  }

  talvex::testing::TempDir dir;
  platform::FakeShell shell;
  platform::FakeClock clock;
  QueuedTasks tasks;
  App app{platform::AppHandle(os::AppDirs::rooted_at(dir.path()), shell), clock, tasks};
  std::vector<std::string> started_programs;
};

}  // namespace talvex::shell::testing
