// Pages not ours in the GTK shell's windows: refused every command and
// shell call. Last of the shell's cases: the reminders window keeps the
// foreign page.
#include "gtk/gtk_shell_fixture.hpp"

namespace talvex::gtk_test {
namespace {

TEST_F(GtkShellTest, ForeignPageInOurWindowIsRefusedCommandsAndShellCalls) {
  ASSERT_TRUE(shell().load_foreign_page("reminder", "<html><body>elsewhere</body></html>", "http://foreign.test/"));
  ASSERT_TRUE(eventually([&] {
    Result<std::string> origin = shell().run_script("reminder", "return location.origin");
    return origin && *origin == "http://foreign.test";
  }));
  EXPECT_EQ(script("reminder", R"JS(
    const out = [location.origin];
    for (const call of [() => window.__TALVEX_SHELL__.invoke("get_detected_source", "{}"),
                        () => window.__TALVEX_SHELL__.listen("popup-shown", false, () => {})]) {
      try { await call(); out.push("allowed"); } catch (e) { out.push(JSON.parse(e)); }
    }
    out.push(await Notification.requestPermission());
    return JSON.stringify(out);
  )JS"),
            R"(["http://foreign.test","command get_detected_source refused: the calling page is not one of the program's own","event:listen not allowed from http://foreign.test","denied"])");
  // Its "ready", which came before those, was not taken either.
  EXPECT_FALSE(shell().page_ready("reminder"));
}

// A frame of another origin inside a document of ours posts straight to
// the shell's message handler, past the bridge: it finds none, and no
// command runs. (The document stands in for ours without its policy, which
// would keep the frame out.)
TEST_F(GtkShellTest, AFrameOfAnotherOriginReachesNoCommand) {
  ASSERT_TRUE(program->on_main([&] { return shell().hide("settings"); }));
  const std::string post =
      "<script>let r = 'posted'; try { window.webkit.messageHandlers.talvex.postMessage(JSON.stringify("
      "{op: 'invoke', id: 1, command: 'open_settings', args: '{}'})); } catch (e) { r = 'no handler'; }"
      " parent.postMessage([self.origin, r], '*');</script>";
  const std::string page = R"(<html><body><script>window.__frame = new Promise((r) =>
      addEventListener("message", (e) => r(JSON.stringify(e.data))));</script><iframe src="data:text/html,)" +
                           post + R"("></iframe></body></html>)";
  ASSERT_TRUE(shell().load_foreign_page("reminder", page, "talvex://localhost/framed"));
  ASSERT_TRUE(eventually([&] {
    Result<std::string> at = shell().run_script("reminder", "return location.href");
    return at && *at == "talvex://localhost/framed";
  }));
  EXPECT_EQ(script("reminder", "return await window.__frame"), R"(["null","no handler"])");
  // The document's own call is answered after anything the frame sent.
  EXPECT_EQ(script("reminder", R"JS(return await window.__TALVEX_SHELL__.invoke("get_detected_source", "{}");)JS"),
            "null");
  EXPECT_FALSE(program->visible("settings"));
}

}  // namespace
}  // namespace talvex::gtk_test
