// The demonstration on the real shell: its scene in front and its model
// server as the backend, one popup hotkey press reads the conversation and
// analyses it, and "Draft a reply" streams the three options.
#include "gtk/gtk_shell_fixture.hpp"

#include "demo/demo_server.hpp"
#include "platform/desktop.hpp"
#include "platform/fake/desktop.hpp"
#include "platform/fake/scene.hpp"

namespace talvex::gtk_test {
namespace {

class Answered {
 public:
  void note(std::string_view task) {
    std::lock_guard lock(mu_);
    tasks_.emplace_back(task);
  }
  bool has(std::string_view task) {
    std::lock_guard lock(mu_);
    return std::find(tasks_.begin(), tasks_.end(), task) != tasks_.end();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> tasks_;
};

TEST_F(GtkShellTest, DemoSceneAndServerAnswerOneHotkeyReadAndDraft) {
  Answered answered;
  demo::DemoServer server(std::chrono::milliseconds(2), [&](std::string_view task) { answered.note(task); });
  Result<platform::Scene> scene = platform::load_scene_file(std::string(TALVEX_DEMO_SCENES_DIR) + "/slack.json");
  ASSERT_TRUE(scene) << scene.error();
  platform::FakeDesktop desktop(std::move(*scene), platform::process_clock());
  platform::ScopedProcessDesktop use_desktop(desktop);
  // The program's configuration with the demonstration's server, put back
  // afterwards for the cases after this one.
  const fs::path config = program->home / "config" / "com.talvex.app" / "config.json";
  const std::string before = read_file(config);
  nlohmann::json edited = nlohmann::json::parse(before);
  edited["endpoint"] = server.endpoint();
  edited["model"] = "talvex-demo";
  std::ofstream(config) << edited.dump();

  ASSERT_FALSE(program->visible("main"));
  ASSERT_EQ(std::system("xdotool key ctrl+alt+a"), 0);
  ASSERT_TRUE(eventually([&] { return program->visible("main"); }));
  const auto page_says = [&](std::string_view text) {
    return eventually([&] { return script("main", "return document.body.innerText").find(text) != std::string::npos; });
  };
  // Read: the analysis of the conversation in front.
  EXPECT_TRUE(eventually([&] { return answered.has("evaluate"); }));
  EXPECT_TRUE(page_says("Is version 2.4 still on track to ship on Friday?"))
      << script("main", "return document.body.innerText");
  // Draft: the three options, the first shown.
  EXPECT_EQ(script("main", R"JS(
    const draft = document.querySelector(".acmain");
    if (!draft) return "no draft button";
    draft.click();
    return "clicked";
  )JS"),
            "clicked");
  EXPECT_TRUE(eventually([&] { return answered.has("draft"); }));
  EXPECT_TRUE(page_says("I'll send the release notes draft before 3pm today."))
      << script("main", "return document.body.innerText");

  ASSERT_TRUE(program->on_main([&] { return shell().hide("main"); }));
  std::ofstream(config) << before;
}

}  // namespace
}  // namespace talvex::gtk_test
