// The GTK shell's windows and their pages: one web process, the pages on
// our origin under the policy, the bridge's commands, channel messages and
// grants, links through the opener, a close that only hides.
#include "gtk/gtk_shell_fixture.hpp"
#include "support/processes.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace talvex::gtk_test {
namespace {

TEST_F(GtkShellTest, FourWindowsExistAndAreHiddenAfterStart) {
  for (const char* label : {"main", "settings", "reminder", "logs"}) {
    EXPECT_TRUE(program->on_main([&] { return shell().has_window(label); })) << label;
    Result<bool> visible = program->on_main([&] { return shell().is_visible(label); });
    ASSERT_TRUE(visible) << label;
    EXPECT_FALSE(*visible) << label;
  }
  EXPECT_FALSE(program->on_main([&] { return shell().has_window("other"); }));
}

// The web processes the program started (its own children).
int web_processes() {
  const std::string self = std::to_string(getpid());
  int count = 0;
  for (const testing::ProcessStat& process : testing::process_stats()) {
    if (process.parent == self && process.name == "WebKitWebProces") ++count;
  }
  return count;
}

// What the test program's environment held before any shell set its own
// variables (read before main).
const bool USER_SET_JIT = std::getenv("JSC_useJIT") != nullptr;
const bool USER_SET_BACKEND = std::getenv("GDK_BACKEND") != nullptr;

// The web process runs the pages' scripts without the engine's compilers
// (which made it grow with use), and a program the opener starts, such as
// the user's browser, gets the user's environment without the shell's own
// settings.
TEST_F(GtkShellTest, TheWebProcessRunsWithoutCompilersAndTheOpenerGivesTheUsersEnvironment) {
  if (USER_SET_JIT || USER_SET_BACKEND) GTEST_SKIP() << "the environment sets JSC_useJIT or GDK_BACKEND itself";
  const std::string self = std::to_string(getpid());
  std::string web;
  for (const testing::ProcessStat& process : testing::process_stats()) {
    if (process.parent == self && process.name == "WebKitWebProces") web = process.pid;
  }
  ASSERT_FALSE(web.empty());
  std::ifstream in("/proc/" + web + "/environ", std::ios::binary);
  std::vector<std::string> web_environment;
  for (std::string entry; std::getline(in, entry, '\0');) web_environment.push_back(entry);
  EXPECT_NE(std::find(web_environment.begin(), web_environment.end(), "JSC_useJIT=0"), web_environment.end());

  const std::vector<std::string> opener = shell().opener_environment();
  ASSERT_FALSE(opener.empty());
  for (const std::string& entry : opener) {
    EXPECT_FALSE(entry.starts_with("JSC_useJIT=")) << entry;
    EXPECT_FALSE(entry.starts_with("GDK_BACKEND=")) << entry;
  }
  EXPECT_STREQ(std::getenv("GDK_BACKEND"), "x11");  // the shell's own
}

// A program the shell starts on its own (the system's notification
// settings) gets the user's environment too, not the shell's own settings.
TEST_F(GtkShellTest, AProgramStartedOnItsOwnGetsTheUsersEnvironment) {
  if (USER_SET_JIT || USER_SET_BACKEND) GTEST_SKIP() << "the environment sets JSC_useJIT or GDK_BACKEND itself";
  const fs::path out = program->home / "started-environment";
  // Written whole, then named, so that a file that is there is complete.
  ASSERT_TRUE(shell().start_program("/bin/sh", {"-c", "env -0 > \"$0.part\" && mv \"$0.part\" \"$0\"", out.string()}));
  ASSERT_TRUE(eventually([&] { return fs::exists(out); })) << "the started program wrote no environment";
  std::vector<std::string> started;
  std::istringstream in(read_file(out));
  for (std::string entry; std::getline(in, entry, '\0');) started.push_back(entry);
  ASSERT_FALSE(started.empty());
  for (const std::string& entry : started) {
    EXPECT_FALSE(entry.starts_with("JSC_useJIT=")) << entry;
    EXPECT_FALSE(entry.starts_with("GDK_BACKEND=")) << entry;
  }
  // The rest of it is this process's (the fixture set this one).
  const std::string config = "XDG_CONFIG_HOME=" + (program->home / "config").string();
  EXPECT_NE(std::find(started.begin(), started.end(), config), started.end()) << config;
  EXPECT_STREQ(std::getenv("GDK_BACKEND"), "x11");  // the shell's own
}

// The four pages live in one web process, and the hidden windows' pages
// hear what is sent to every window.
TEST_F(GtkShellTest, ThePagesShareOneWebProcessAndHiddenPagesHearEvents) {
  EXPECT_EQ(web_processes(), 1);
  const std::vector<const char*> listening = {"main", "settings", "reminder"};  // logs may not listen
  for (const char* label : listening) {
    EXPECT_EQ(script(label, R"JS(
      window.__heard = [];
      await window.__TALVEX_SHELL__.listen("shared-probe", false, (p) => window.__heard.push(p));
      return "listening";
    )JS"),
              "listening")
        << label;
  }
  for (const char* label : {"main", "settings", "reminder", "logs"}) EXPECT_FALSE(program->visible(label)) << label;
  ASSERT_TRUE(shell().emit_all("shared-probe", "7"));
  for (const char* label : listening) {
    EXPECT_TRUE(eventually([&] { return script(label, "return JSON.stringify(window.__heard)") == R"(["7"])"; }))
        << label;
  }
}

TEST_F(GtkShellTest, EveryPageKnowsItsLabelInASecureContextOfOurOrigin) {
  for (const char* label : {"main", "settings", "reminder", "logs"}) {
    EXPECT_EQ(script(label, "return JSON.stringify([window.__TALVEX_SHELL__.label, isSecureContext, "
                            "location.origin, typeof navigator.clipboard.writeText])"),
              nlohmann::json({label, true, "talvex://localhost", "function"}).dump())
        << label;
  }
}

TEST_F(GtkShellTest, PageAndBundleAreServedDecompressed) {
  Result<platform::Asset> index = program->on_main([&] { return shell().asset("/index.html"); });
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->bytes.starts_with("<!doctype html>")) << index->bytes.substr(0, 40);
  EXPECT_EQ(index->bytes, read_file(fs::path(TALVEX_EMBEDDED_DIR) / "index.html"));
  // The page fetches the same bytes and the bundle it names, with their types.
  const std::string fetched = script("main", R"JS(
    const page = await fetch("/index.html");
    const html = await page.text();
    const src = new DOMParser().parseFromString(html, "text/html").querySelector("script").getAttribute("src");
    const bundle = await fetch(src);
    const bytes = (await bundle.arrayBuffer()).byteLength;
    // A module script runs only when served with a script type.
    return JSON.stringify([html.length, page.headers.get("content-type"), src, bytes,
                           document.getElementById("root").childElementCount > 0,
                           bundle.headers.get("content-type")]);
  )JS");
  const nlohmann::json got = nlohmann::json::parse(fetched);
  EXPECT_EQ(got[0], index->bytes.size());
  EXPECT_EQ(got[1], "text/html");
  Result<platform::Asset> bundle = program->on_main([&] { return shell().asset(got[2].get<std::string>()); });
  ASSERT_TRUE(bundle) << got[2];
  EXPECT_EQ(got[3], bundle->bytes.size());
  EXPECT_EQ(got[4], true) << "the bundle did not run";
  EXPECT_EQ(got[5], "text/javascript");
  EXPECT_EQ(bundle->bytes, read_file(fs::path(TALVEX_EMBEDDED_DIR) / got[2].get<std::string>().substr(1)));
}

// Every page runs under the policy, with the real header: the bundle runs,
// and nothing slipped into a page does, be it markup, a frame or a script
// posting to the shell past the bridge.
TEST_F(GtkShellTest, PagesRunOnlyTheBundleUnderThePolicy) {
  const std::string policy = platform::content_security_policy(app::embedded_assets());
  const std::string got = script("settings", R"JS(
    const seen = [];
    document.addEventListener("securitypolicyviolation", (e) => seen.push(e.effectiveDirective));
    const header = (await fetch("/index.html")).headers.get("content-security-policy");
    const ran = () => window.__ran ?? "nothing";
    const inline = document.createElement("script");
    inline.textContent = "window.__ran = 'inline'";
    document.body.append(inline);
    const handler = document.createElement("img");
    handler.setAttribute("onerror", "window.__ran = 'handler'");
    handler.src = "/no-such-image.png";
    document.body.append(handler);
    const frame = document.createElement("iframe");
    frame.srcdoc = "<script>parent.__ran = 'frame'</scr" + "ipt>";
    document.body.append(frame);
    let fetched = "answered";
    try { await fetch("http://127.0.0.1:9/v1/models"); } catch { fetched = "refused"; }
    await new Promise((r) => setTimeout(r, 500));
    for (const e of [inline, handler, frame]) e.remove();
    return JSON.stringify([header, document.getElementById("root").childElementCount > 0, ran(), fetched,
                           typeof window.webkit?.messageHandlers?.talvex, seen.includes("script-src-elem"),
                           seen.includes("connect-src")]);
  )JS");
  EXPECT_EQ(got, nlohmann::json({policy, true, "nothing", "refused", "undefined", true, true}).dump());
}

TEST_F(GtkShellTest, CommandsFromThePageReachTheDispatcherAndAnswer) {
  EXPECT_EQ(script("main", R"JS(return await window.__TALVEX_SHELL__.invoke("get_detected_source", "{}");)JS"),
            "null");
  EXPECT_EQ(script("logs", R"JS(return await window.__TALVEX_SHELL__.invoke("clear_logs", "{}");)JS"), "null");
  EXPECT_EQ(script("settings", R"JS(
    try { await window.__TALVEX_SHELL__.invoke("no_such_command", "{}"); return "answered"; }
    catch (e) { return "rejected " + e; }
  )JS"),
            "rejected \"Command no_such_command not found\"");
}

// A streamed message reaches the page's receiver as the very JSON text that
// was sent, in order: a model piece, a progress record, and text that is no
// JSON (which keeps the text form).
TEST_F(GtkShellTest, ChannelMessagesReachThePageAsTheirText) {
  EXPECT_EQ(script("main", R"JS(
    window.__channel_test = [];
    window.__TALVEX_SHELL__.openChannel(77, (index, json) => window.__channel_test.push([index, json]));
    return "open";
  )JS"),
            "open");
  const std::vector<std::string> messages = {json::string_literal("a\"b\\c\n\u2028</script>\u00E9\x01"),
                                             R"({"phase":"play","read":2,"total":null})", "not json"};
  StreamSink<std::string> sink = shell().channel("main", 77);
  for (const std::string& m : messages) sink(m);
  const std::string expected = nlohmann::json::array({{0, messages[0]}, {1, messages[1]}, {2, messages[2]}}).dump();
  std::string got;
  EXPECT_TRUE(eventually([&] {
    got = script("main", "return JSON.stringify(window.__channel_test);");
    return got == expected;
  })) << got;
}

TEST_F(GtkShellTest, LogsWindowMayNotListenOrHideThroughTheShell) {
  const char* attempt = R"JS(
    const out = [];
    for (const call of [() => window.__TALVEX_SHELL__.listen("log-line", false, () => {}),
                        () => window.__TALVEX_SHELL__.hideWindow()]) {
      try { await call(); out.push("allowed"); } catch (e) { out.push(JSON.parse(e)); }
    }
    return JSON.stringify(out);
  )JS";
  EXPECT_EQ(script("logs", attempt),
            R"(["event:listen not allowed in window logs","window:hide not allowed in window logs"])");
}

// A link goes to the opener when it opens in a new window or is clicked
// with Ctrl or Shift; a plain click, a script's window and an address
// outside the scope open nothing, and the page stays. (Alt and Meta clicks,
// which the opener leaves alone, belong to the window manager here.)
TEST_F(GtkShellTest, LinksLeaveThroughTheOpenerAndPagesStayHome) {
  const std::string result = script("settings", R"JS(
    const opened = window.open("https://example.com/popup");
    let refused = "";
    try { await window.__TALVEX_SHELL__.openUrl("file:///etc/passwd"); } catch (e) { refused = JSON.parse(e); }
    return JSON.stringify([opened === null, refused, location.origin]);
  )JS");
  EXPECT_EQ(result, R"([true,"url not allowed: file:///etc/passwd","talvex://localhost"])");

  // Real clicks on a link that covers the shown page.
  ASSERT_TRUE(program->on_main([&] { return shell().show("settings"); }));
  ASSERT_TRUE(program->on_main([&] { return shell().focus("settings"); }));
  ASSERT_TRUE(eventually([&] { return program->position("settings").has_value() && program->visible("settings"); }));
  struct Case {
    const char* href;
    const char* target;
    const char* keys;  // held during the click
  } cases[] = {
      {"https://example.com/plain", "", ""},
      {"https://example.com/help", "_blank", ""},
      {"mailto:someone@example.com", "", "ctrl"},
      {"https://example.com/shift", "", "shift"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    script("settings", std::string(R"JS(
      let a = document.getElementById("test-cover");
      if (!a) {
        a = document.createElement("a");
        a.id = "test-cover";
        a.textContent = "link";
        a.style.cssText = "position:fixed;inset:0;z-index:99999;display:block;background:#fff";
        document.body.appendChild(a);
        window.__clicks = 0;
        window.__moves = 0;
        a.addEventListener("click", () => { window.__clicks += 1; });
        a.addEventListener("mousemove", () => { window.__moves += 1; });
      }
      a.href = )JS") + nlohmann::json(c.href).dump() + "; a.target = " + nlohmann::json(c.target).dump() +
                           "; return ''");
    // The window manager maps the shown window a moment after the toolkit
    // calls it visible: click only once the page hears the pointer move.
    const std::string moves_before = script("settings", "return String(window.__moves)");
    int nudge = 0;
    ASSERT_TRUE(eventually([&] {
      const platform::PhysicalPosition at = program->position("settings").value();
      const std::string move = "xdotool mousemove " + std::to_string(at.x + 200 + (nudge++ % 2)) + " " +
                               std::to_string(at.y + 200);
      return std::system(move.c_str()) == 0 && script("settings", "return String(window.__moves)") != moves_before;
    })) << c.href;
    const std::string keys = c.keys;
    const std::string click = keys.empty() ? "xdotool click 1" : "xdotool keydown " + keys + " click 1 keyup " + keys;
    ASSERT_EQ(std::system(click.c_str()), 0) << c.href;
    // The page has taken this click before the next link is set.
    ASSERT_TRUE(eventually([&] { return script("settings", "return String(window.__clicks)") == std::to_string(i + 1); }))
        << c.href;
  }
  EXPECT_TRUE(eventually([&] {
    std::vector<std::string> urls = shell().opened_urls();
    return std::find(urls.begin(), urls.end(), "https://example.com/shift") != urls.end();
  }));
  EXPECT_EQ(shell().opened_urls(), (std::vector<std::string>{"https://example.com/help", "mailto:someone@example.com",
                                                             "https://example.com/shift"}));
  EXPECT_EQ(script("settings", "document.getElementById('test-cover').remove(); return location.origin"),
            "talvex://localhost");
  ASSERT_TRUE(program->on_main([&] { return shell().hide("settings"); }));
}

TEST_F(GtkShellTest, CloseRequestHidesTheWindow) {
  ASSERT_TRUE(program->on_main([&] { return shell().show("settings"); }));
  ASSERT_TRUE(eventually([&] { return program->visible("settings"); }));
  // The close button's request, as the window manager sends it.
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = shell().x_window("settings");
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, ev.xclient.window, False, NoEventMask, &ev);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  EXPECT_TRUE(eventually([&] { return !program->visible("settings"); }));
  EXPECT_TRUE(program->on_main([&] { return shell().has_window("settings"); }));
  // The page lives on: it still answers.
  EXPECT_EQ(script("settings", "return window.__TALVEX_SHELL__.label"), "settings");
}

}  // namespace
}  // namespace talvex::gtk_test
