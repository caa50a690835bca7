#include "platform/linux/default_desktop.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "channels/registry.hpp"
#include "support/printers.hpp"
#include "support/temp_dir.hpp"

namespace talvex {
namespace {

const std::filesystem::path FIXTURES = std::filesystem::path(TALVEX_FIXTURES_DIR) / "desktop";
const std::string VARIABLE(platform::DESKTOP_SCENE_VARIABLE);

// Sets the variable (none: unsets it) and the working folder for one test,
// and puts both back.
class SceneEnvironment {
 public:
  SceneEnvironment() : cwd_(std::filesystem::current_path()) {
    if (const char* v = std::getenv(VARIABLE.c_str())) saved_ = v;
  }
  ~SceneEnvironment() {
    std::filesystem::current_path(cwd_);
    if (saved_) {
      ::setenv(VARIABLE.c_str(), saved_->c_str(), 1);
    } else {
      ::unsetenv(VARIABLE.c_str());
    }
  }
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(VARIABLE.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(VARIABLE.c_str());
    }
  }

 private:
  std::filesystem::path cwd_;
  std::optional<std::string> saved_;
};

const ConversationKey SLACK_IN_FRONT{"general - Acme - Slack", ChatApp::slack};

TEST(DefaultDesktopTest, WithoutASceneNoChatAppIsRunning) {
  SceneEnvironment env;
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    env.set(value);
    platform::FakeClock clock;
    Result<std::unique_ptr<platform::FakeDesktop>> empty = platform::desktop_from_environment(clock);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ((*empty)->foreground_window(), std::nullopt);
    EXPECT_EQ(detect_foreground_conversation(**empty), std::nullopt);
  }
}

// scripts/run changes to the repository's folder before it starts the
// program, so it hands over a relative name made absolute; the program
// itself takes a relative name from its working folder.
TEST(DefaultDesktopTest, ARelativeSceneNameIsTakenFromTheWorkingFolder) {
  SceneEnvironment env;
  std::filesystem::current_path(FIXTURES.parent_path());
  env.set("desktop/three_apps.json");
  EXPECT_EQ(platform::desktop_scene_path(), FIXTURES / "three_apps.json");
  platform::FakeClock clock;
  Result<std::unique_ptr<platform::FakeDesktop>> loaded = platform::desktop_from_environment(clock);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(detect_foreground_conversation(**loaded), SLACK_IN_FRONT);

  // The scene's timed changes run on the clock it was given.
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(detect_foreground_conversation(**loaded), (ConversationKey{"WhatsApp", ChatApp::whatsapp}));
}

TEST(DefaultDesktopTest, ASceneThatCannotBeReadIsReportedNotSilentlyEmpty) {
  SceneEnvironment env;
  testing::TempDir dir;
  const std::filesystem::path broken = dir.path() / "broken.json";
  std::ofstream(broken) << "{\"windows\": [}";
  for (const std::filesystem::path& path : {dir.path() / "missing.json", broken, dir.path()}) {
    env.set(path.string());
    platform::FakeClock clock;
    Result<std::unique_ptr<platform::FakeDesktop>> failed = platform::desktop_from_environment(clock);
    ASSERT_FALSE(failed.ok()) << path;
    EXPECT_TRUE(failed.error().starts_with(path.string() + ": ")) << failed.error();

    std::ostringstream errors;
    std::unique_ptr<platform::FakeDesktop> desktop =
        platform::desktop_from_environment_or_empty(clock, errors);
    EXPECT_EQ(errors.str(),
              "talvex: desktop scene not loaded (" + failed.error() + "); no chat app is running\n");
    EXPECT_EQ(detect_foreground_conversation(*desktop), std::nullopt);
  }
}

// Nobody sees the scene's chat app: what an insertion writes into its
// message box, and what goes onto the clipboard, is printed.
TEST(DefaultDesktopTest, WritesIntoTheSceneArePrinted) {
  Result<platform::Scene> scene = platform::load_scene_file(FIXTURES / "slack_dm.json");
  ASSERT_TRUE(scene) << scene.error();
  platform::FakeClock clock;
  platform::FakeDesktop desktop(std::move(*scene), clock);
  std::ostringstream out;
  platform::print_desktop_writes(desktop, out);
  platform::ScopedProcessDesktop use_desktop(desktop);
  os::ScopedProcessClock use_clock(clock);

  ChannelResult<InsertResult> inserted =
      channel_for_app(ChatApp::slack).insert("Sure, today.", InsertOptions{});
  ASSERT_TRUE(inserted);
  EXPECT_TRUE(inserted->inserted);
  // The box reads back what it was given with a line break after it.
  EXPECT_EQ(out.str(), "talvex: desktop: composer now holds: Sure, today.\n\n");
  out.str("");
  ASSERT_TRUE(desktop.set_clipboard_text(u"Grüße"));
  EXPECT_EQ(out.str(), "talvex: desktop: clipboard now holds: Grüße\n");
}

}  // namespace
}  // namespace talvex
