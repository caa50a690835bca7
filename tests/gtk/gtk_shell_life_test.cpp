// The GTK shell's loop and the program's life: work posted from the main
// thread, one copy per user, the restart, start at login.
#include "gtk/gtk_shell_fixture.hpp"

namespace talvex::gtk_test {
namespace {

// Work posted from the main thread runs later, from the loop, never inside
// the caller: posting, waiting on the main thread and emitting from there
// all go through, in turn, and the page hears the event.
TEST_F(GtkShellTest, WorkPostedFromTheMainThreadThatPostsWaitsAndEmitsRunsInTurn) {
  EXPECT_EQ(script("settings", R"JS(
    window.__nested = [];
    await window.__TALVEX_SHELL__.listen("test-nested", false, (p) => window.__nested.push(JSON.parse(p)));
    return "listening";
  )JS"),
            "listening");
  struct Steps {
    std::mutex mu;
    std::vector<std::string> seen;
    void note(std::string step) {
      std::lock_guard lock(mu);
      seen.push_back(std::move(step));
    }
    std::vector<std::string> copy() {
      std::lock_guard lock(mu);
      return seen;
    }
  };
  auto steps = std::make_shared<Steps>();
  GtkShell* sh = &shell();
  // From the test's thread onto the main thread, which then posts itself.
  ASSERT_TRUE(sh->post_to_main([sh, steps] {
    Status posted = sh->post_to_main([sh, steps] {
      steps->note("outer");
      (void)sh->post_to_main([steps] { steps->note("inner"); });
      Status waited = sh->run_on_main_and_wait([steps] { steps->note("waited"); });
      steps->note(waited ? "wait ran" : "wait failed: " + waited.error());
      Status emitted = sh->emit_all("test-nested", R"("from the main thread")");
      steps->note(emitted ? "emitted" : "emit failed: " + emitted.error());
    });
    steps->note(posted ? "posted" : "post failed: " + posted.error());
  }));
  const std::vector<std::string> expected = {"posted", "outer", "waited", "wait ran", "emitted", "inner"};
  EXPECT_TRUE(eventually([&] { return steps->copy() == expected; }));
  EXPECT_EQ(steps->copy(), expected);
  EXPECT_TRUE(eventually([&] { return script("settings", "return JSON.stringify(window.__nested)") ==
                                      R"(["from the main thread"])"; }));
  // The loop still answers.
  EXPECT_TRUE(program->on_main([] { return true; }));
}

// A second copy is refused at once, before any of it starts, with the same
// words as on Windows, and says so in a notification too (nobody reads the
// standard error of a copy started from a menu); a copy with a runtime
// folder of its own starts.
TEST_F(GtkShellTest, ASecondCopyIsRefusedAtOnceAsAlreadyRunning) {
  EXPECT_EQ(run_command(std::string("'") + TALVEX_PROBE_PROGRAM + "' --second-copy 2>&1; echo status=$?"),
            "Talvex is already running\nstatus=1\n");
  if (has_dunst()) {
    const std::vector<std::string> shown = dunst_history();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Press Ctrl+Alt+A to open the copy that runs."), shown.end());
  }
  EXPECT_EQ(run_command(program->elsewhere() + "'" + TALVEX_PROBE_PROGRAM + "' --second-copy 2>/dev/null; echo status=$?"),
            "setup ran\nstatus=0\n");
}

// The new process starts only once the old one has let go of its hotkeys.
TEST_F(GtkShellTest, RestartRunsTheProgramAnewAfterLettingGoOfItsHotkeys) {
  // The new process takes the instance lock again as well.
  EXPECT_EQ(run_command(program->elsewhere() + "'" + TALVEX_PROBE_PROGRAM + "' --restart 2>/dev/null; echo status=$?"),
            "started registered\nrestarted registered\nstatus=0\n");
}

// Restarting leaves nothing of the old copy behind: none of its web
// helpers, running or as zombies, and not its tray's icon folder; and the
// new copy has the program's name. Each new copy is as the first was, and
// once the last has ended no icon folder is left.
TEST_F(GtkShellTest, RestartsLeaveNothingOfTheCopiesBefore) {
  const fs::path runtime = program->home / "runtime-restarts";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  // Started without the variables this test program's own shell set, as
  // from a user's session.
  const std::string out = run_command("env -u JSC_useJIT -u GDK_BACKEND -u WEBKIT_DISABLE_DMABUF_RENDERER "
                                      "XDG_RUNTIME_DIR='" + runtime.string() + "' '" + TALVEX_PROBE_PROGRAM +
                                      "' --restart-twice 2>/dev/null; echo status=$?");
  std::istringstream lines(out);
  std::string first, second, third, status;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  std::getline(lines, status);
  // The kernel keeps 15 bytes of a process's name.
  EXPECT_TRUE(first.starts_with("name: talvex_gtk_prob; tray folders: 1; children:")) << out;
  EXPECT_NE(first.find(" WebKitWebProces"), std::string::npos) << out;
  EXPECT_NE(first.find("; zombies: 0"), std::string::npos) << out;
  // Its opener gives the user's environment, in each copy (the next copy is
  // started in it too).
  EXPECT_TRUE(first.ends_with("; the opener's: none")) << out;
  EXPECT_EQ(second, first) << out;
  EXPECT_EQ(third, first) << out;
  EXPECT_EQ(status, "status=0") << out;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(runtime)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.starts_with("talvex-tray-"); }),
            0);
}

// ---- Start at login (no X needed) ----

TEST(GtkAutostartTest, EntryIsWrittenAndRemovedUnderXdgConfigHome) {
  char pattern[] = "/tmp/talvex-autostart-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string restore = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  {
    GtkShell shell(app::generate_app_context(app::embedded_assets()));
    const fs::path entry = dir / "autostart" / "com.talvex.app.desktop";
    EXPECT_FALSE(shell.is_autostart_enabled().value());
    ASSERT_TRUE(shell.enable_autostart());
    EXPECT_TRUE(shell.is_autostart_enabled().value());
    const std::string text = read_file(entry);
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Exec=\"" + fs::read_symlink("/proc/self/exe").string() + "\"\n"), std::string::npos) << text;
    ASSERT_TRUE(shell.enable_autostart());
    ASSERT_TRUE(shell.disable_autostart());
    EXPECT_FALSE(shell.is_autostart_enabled().value());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(shell.disable_autostart());
  }
  if (saved != nullptr) setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace talvex::gtk_test
