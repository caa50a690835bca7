// The demonstration on the real shell: its scene in front and its model
// server as the backend, one popup hotkey press reads the conversation and
// analyses it, and "Draft a reply" streams the three options; also when the
// press came before the popup's page had loaded; Shift+Tab from the keyboard
// in the popup.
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

// The Slack scene in front and the demonstration's server as the backend,
// for one case: the program's configuration is put back afterwards for the
// cases after it.
class DemoInFront {
 public:
  DemoInFront()
      : server_(std::chrono::milliseconds(2), [this](std::string_view task) { answered.note(task); }),
        desktop_(scene(), os::process_clock()),
        use_desktop_(desktop_),
        config_(program->home / "config" / "com.talvex.app" / "config.json"),
        before_(read_file(config_)) {
    nlohmann::json edited = nlohmann::json::parse(before_);
    edited["endpoint"] = server_.endpoint();
    edited["model"] = "talvex-demo";
    std::ofstream(config_) << edited.dump();
  }
  ~DemoInFront() { std::ofstream(config_) << before_; }

  Answered answered;

 private:
  static platform::Scene scene() {
    Result<platform::Scene> scene = platform::load_scene_file(std::string(TALVEX_DEMO_SCENES_DIR) + "/slack.json");
    if (!scene) throw std::runtime_error(scene.error());
    return std::move(*scene);
  }

  demo::DemoServer server_;
  platform::FakeDesktop desktop_;
  platform::ScopedProcessDesktop use_desktop_;
  fs::path config_;
  std::string before_;
};

TEST_F(GtkShellTest, DemoSceneAndServerAnswerOneHotkeyReadAndDraft) {
  DemoInFront demo;
  Answered& answered = demo.answered;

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
  // Draft: the three options, the first shown. The button stays disabled
  // while the analysis streams, and a click on it then is dropped.
  ASSERT_TRUE(eventually([&] { return script("main", "return String(!!document.querySelector('.acmain:enabled'))") == "true"; }))
      << "the Draft button was never enabled: " << script("main", "return document.body.innerText");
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
}

// Shift+Tab from the real keyboard, which WebKitGTK hands to the page
// without naming the key: the focus goes back round the popup's controls,
// from the first to the last, and never out of the page (which would hide
// the popup); with the draft's options shown it steps back through them.
TEST_F(GtkShellTest, ShiftTabGoesBackRoundThePopupAndThroughTheDraftsOptions) {
  DemoInFront demo;
  ASSERT_FALSE(program->visible("main"));
  // However the case ends, the cases after it start with the popup hidden.
  const AtEnd hidden_at_end{[&] { (void)program->on_main([&] { return shell().hide("main"); }); }};
  ASSERT_EQ(std::system("xdotool key ctrl+alt+a"), 0);
  const auto has_keys = [&] {
    Result<bool> f = program->on_main([&] { return shell().is_focused("main"); });
    return program->visible("main") && f && *f && script("main", "return String(document.hasFocus())") == "true";
  };
  ASSERT_TRUE(eventually(has_keys));
  const auto focus = [&] {
    return script("main", "const el = document.activeElement; return el === document.body ? 'body' : el.textContent.trim()");
  };
  const auto shift_tab_to = [&](std::string_view control) {
    if (std::system("xdotool key shift+Tab") != 0) return false;
    return eventually([&] { return focus() == control; });
  };
  // The showing's own analysis has ended (the popup still held the draft
  // of an earlier showing until this one's read started).
  ASSERT_TRUE(eventually([&] { return demo.answered.has("evaluate"); }));
  ASSERT_TRUE(eventually([&] { return script("main", "return String(!!document.querySelector('.acmain:enabled'))") == "true"; }));
  EXPECT_EQ(script("main", "document.querySelector('.acmain').focus(); return 'focused'"), "focused");
  ASSERT_TRUE(eventually([&] { return focus() == "✎  Draft a reply"; })) << focus();
  // Before a draft, Rewrite, Insert and Regenerate are disabled:
  // Summarize is the last control.
  for (std::string_view control : {"↻ Read", "✕", "⚙", "Summarize"}) {
    ASSERT_TRUE(shift_tab_to(control)) << "Shift+Tab to " << control << " left the focus on " << focus();
  }
  ASSERT_TRUE(has_keys()) << "the popup lost the keyboard";

  EXPECT_EQ(script("main", "document.querySelector('.acmain').click(); return 'clicked'"), "clicked");
  ASSERT_TRUE(eventually([&] { return demo.answered.has("draft"); }));
  ASSERT_TRUE(eventually([&] { return focus() == "Concise"; })) << focus();
  for (std::string_view option : {"Clarifying", "Detailed"}) {
    ASSERT_TRUE(shift_tab_to(option)) << "Shift+Tab to " << option << " left the focus on " << focus();
    EXPECT_EQ(script("main", "return document.querySelector('.tone-seg button.on')?.textContent ?? 'no option'"), option);
  }
  EXPECT_TRUE(has_keys()) << "the popup lost the keyboard";
}

// The popup hotkey pressed while the popup's page is still loading shows
// the popup, and once the page has loaded it reads and analyses the
// conversation in front as the hotkey asked. (The popup's window holds
// another page first, so that the press surely comes before ours loads.)
TEST_F(GtkShellTest, AHotkeyBeforeThePageHasLoadedReadsOnceItHas) {
  DemoInFront demo;
  ASSERT_FALSE(program->visible("main"));
  ASSERT_TRUE(shell().load_foreign_page("main", "<html><body>loading</body></html>", "http://loading.test/"));
  ASSERT_TRUE(eventually([&] {
    Result<std::string> origin = shell().run_script("main", "return location.origin");
    return origin && *origin == "http://loading.test";
  }));
  ASSERT_FALSE(shell().page_ready("main"));
  ASSERT_EQ(std::system("xdotool key ctrl+alt+a"), 0);
  ASSERT_TRUE(eventually([&] { return program->visible("main"); }));
  EXPECT_FALSE(demo.answered.has("evaluate"));

  // Our page loads in the window that shows.
  script("main", "setTimeout(() => { location.href = 'talvex://localhost/index.html'; }, 0); return 'going';");
  ASSERT_TRUE(eventually([&] { return shell().page_ready("main"); }));
  EXPECT_TRUE(eventually([&] { return demo.answered.has("evaluate"); }));
  EXPECT_TRUE(eventually([&] {
    return script("main", "return document.body.innerText").find("Is version 2.4 still on track to ship on Friday?") !=
           std::string::npos;
  })) << script("main", "return document.body.innerText");
  ASSERT_TRUE(program->on_main([&] { return shell().hide("main"); }));
}

}  // namespace
}  // namespace talvex::gtk_test
