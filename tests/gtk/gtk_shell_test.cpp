// The desktop shell with the real parts: an X server, WebKitGTK and the
// embedded interface, the shell core on top. One shell serves every case;
// its event loop runs on a thread of its own, which is the shell's main
// thread. The cases run in the order written.
#include "platform/linux/gtk/gtk_shell.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>
#include <mutex>
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <gtk/gtk.h>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "base/json_write.hpp"
#include "os/clock.hpp"
#include "platform/linux/gtk/desktop_rules.hpp"
#include "shell/app.hpp"
#include "shell/app_log.hpp"
#include "shell/popup.hpp"
#include "shell/reminder_wiring.hpp"
#include "shell/startup.hpp"

// Last: Xlib's macros (None, Bool, Status) would hide names of the above.
#include <X11/Xlib.h>
#undef Status
#undef None
#undef Bool

namespace talvex {
namespace {

namespace fs = std::filesystem;
using platform::gtk::GtkShell;

// A guard against a hang, never a measure: conditions are awaited until
// they hold, for at most this long.
constexpr auto PATIENCE = std::chrono::seconds(60);

bool eventually(const std::function<bool()>& holds) {
  const auto end = std::chrono::steady_clock::now() + PATIENCE;
  while (std::chrono::steady_clock::now() < end) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return holds();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

bool has_dunst() { return !run_command("command -v dunstctl").empty(); }

// The bodies of every notification shown so far, once closed (dunst lists
// the closed ones).
std::vector<std::string> dunst_history() {
  (void)std::system("dunstctl close-all");
  std::vector<std::string> bodies;
  const nlohmann::json history = nlohmann::json::parse(run_command("dunstctl history"), nullptr, false);
  if (!history.is_object() || !history.contains("data")) return bodies;
  for (const nlohmann::json& group : history["data"]) {
    for (const nlohmann::json& n : group) bodies.push_back(n.value("/body/data"_json_pointer, std::string()));
  }
  return bodies;
}

const char* no_x_reason() {
  static std::string reason = [] {
    if (const char* r = std::getenv("TALVEX_NO_X_REASON")) return std::string(r);
    if (std::getenv("DISPLAY") == nullptr) return std::string("no DISPLAY");
    if (Display* d = XOpenDisplay(nullptr)) {
      XCloseDisplay(d);
      return std::string();
    }
    return std::string("the X server does not answer");
  }();
  return reason.empty() ? nullptr : reason.c_str();
}

// The program as it runs, on a private configuration folder.
struct Program {
  fs::path home;
  std::unique_ptr<GtkShell> shell;
  std::unique_ptr<shell::ThreadTasks> tasks;
  std::unique_ptr<shell::App> app;
  std::thread loop;
  int status = -1;

  Program() {
    char pattern[] = "/tmp/talvex-gtk-test-XXXXXX";
    home = mkdtemp(pattern);
    fs::create_directories(home / "config" / "com.talvex.app");
    // Onboarded, so no window shows at start; no start at login. The popup
    // hotkey names a modifier twice, and the reminder hotkey's does not
    // parse (its default is registered instead).
    std::ofstream(home / "config" / "com.talvex.app" / "config.json")
        << R"({"onboarded": true, "launchAtLogin": false,
               "hotkey": {"mods": ["alt", "ctrl", "alt"], "code": "KeyA"},
               "reminderHotkey": {"mods": ["hyper"], "code": "KeyR"}})";
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // A runtime folder of its own (the one-instance lock lives there), and
    // one for the other copies the tests start beside it.
    fs::create_directories(home / "runtime");
    fs::create_directories(home / "runtime-other");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    fs::permissions(home / "runtime-other", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    shell = std::make_unique<GtkShell>(app::generate_app_context(app::embedded_assets()));
    tasks = std::make_unique<shell::ThreadTasks>();
    app = std::make_unique<shell::App>(
        platform::AppHandle(platform::AppDirs::from_environment(), *shell), platform::process_clock(), *tasks);
    app->reminders = shell::reminders_wired();
    loop = std::thread([this] { status = shell::run(*app); });
  }

  bool started() {
    return eventually([&] { return shell->run_on_main_and_wait([] {}).ok(); }) &&
           eventually([&] {
             for (const char* label : {"main", "settings", "reminder", "logs"}) {
               if (!shell->page_ready(label)) return false;
             }
             return true;
           });
  }

  // Runs `work` on the shell's main thread.
  template <class F>
  auto on_main(F work) {
    std::optional<decltype(work())> out;
    if (!shell->run_on_main_and_wait([&] { out.emplace(work()); })) throw std::runtime_error("the loop has ended");
    return std::move(*out);
  }

  bool visible(std::string_view label) {
    Result<bool> v = on_main([&] { return shell->is_visible(label); });
    return v && *v;
  }

  // The environment of a copy that does not meet this one's instance lock.
  std::string elsewhere() const { return "XDG_RUNTIME_DIR='" + (home / "runtime-other").string() + "' "; }

  std::optional<platform::PhysicalPosition> position(std::string_view label) {
    Result<platform::PhysicalPosition> p = shell->window_position(label);
    if (!p) return std::nullopt;
    return *p;
  }
};

Program* program = nullptr;

// Ends the loop once every case has run.
class ProgramEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    if (program == nullptr) return;
    program->shell->exit(0);
    program->loop.join();
  }
};
const auto* const PROGRAM_END = ::testing::AddGlobalTestEnvironment(new ProgramEnd);

class GtkShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* reason = no_x_reason()) GTEST_SKIP() << "no X server can be started here: " << reason;
    if (program == nullptr) {
      program = new Program();
      ASSERT_TRUE(program->started()) << "the shell did not start";
    }
  }
  GtkShell& shell() { return *program->shell; }

  std::string script(std::string_view label, std::string_view body) {
    Result<std::string> r = shell().run_script(label, body);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::string();
  }
};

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
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && line.substr(open + 1, close - open - 1) == "WebKitWebProces") ++count;
  }
  return count;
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

// This display has no tray host: the user is told once, with the popup
// hotkey in force, and a Warn record says so (early, before a later case
// clears the log).
TEST_F(GtkShellTest, WithoutATrayHostTheUserIsToldOnceWithThePopupHotkey) {
  const std::string warning = "tray: no tray host shows the icon; the popup hotkey Alt+Ctrl+A opens Talvex";
  auto warnings = [&] {
    std::size_t n = 0;
    for (const LogRecord& r : collect_all_log_records()) n += r.level == "WARN" && r.msg == warning;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return warnings() > 0; }));
  EXPECT_EQ(warnings(), 1u);
  if (!has_dunst()) return;
  const std::string told = "The tray is not available on this desktop. Press Alt+Ctrl+A to open Talvex.";
  auto times_told = [&] {
    const std::vector<std::string> bodies = dunst_history();
    return std::count(bodies.begin(), bodies.end(), told);
  };
  EXPECT_TRUE(eventually([&] { return times_told() > 0; }));
  EXPECT_EQ(times_told(), 1);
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

TEST_F(GtkShellTest, PopupHotkeyShowsThePopupWherePlacedAndThePageHearsIt) {
  EXPECT_EQ(script("main", R"JS(
    window.__popupShown = [];
    await window.__TALVEX_SHELL__.listen("popup-shown", false, (p) => window.__popupShown.push(JSON.parse(p)));
    return "listening";
  )JS"),
            "listening");
  // No chat app is in front: the popup goes on the cursor's monitor.
  ASSERT_EQ(std::system("xdotool mousemove 300 200"), 0);
  ASSERT_EQ(std::system("xdotool key ctrl+alt+a"), 0);
  ASSERT_TRUE(eventually([&] { return program->visible("main"); }));
  ASSERT_TRUE(eventually([&] { return script("main", "return String(window.__popupShown.length)") == "1"; }));
  EXPECT_EQ(script("main", "return JSON.stringify(window.__popupShown)"), R"([{"trigger":"hotkey"}])");

  Result<std::vector<platform::Monitor>> monitors = program->on_main([&] { return shell().monitors(); });
  Result<platform::CursorPosition> cursor = program->on_main([&] { return shell().cursor_position(); });
  ASSERT_TRUE(monitors && cursor);
  std::optional<platform::PhysicalPosition> expected = shell::popup_position(*monitors, cursor->x, cursor->y);
  ASSERT_TRUE(expected);
  EXPECT_TRUE(eventually([&] { return program->position("main") == expected; }))
      << "at " << program->position("main").value_or(platform::PhysicalPosition{}).x << ","
      << program->position("main").value_or(platform::PhysicalPosition{}).y << ", placed at " << expected->x << ","
      << expected->y;

  // The picture of the popup, kept in the build folder.
  const std::string picture = std::string(TALVEX_ARTEFACT_DIR) + "/gtk-popup.png";
  EXPECT_EQ(std::system(("import -window root " + picture + " >/dev/null 2>&1").c_str()), 0);
  std::printf("popup screenshot: %s\n", picture.c_str());

  // Shown with the focus, so the next press hides it.
  ASSERT_TRUE(eventually([&] { return program->on_main([&] { return shell().is_focused("main"); }).ok() &&
                                      *program->on_main([&] { return shell().is_focused("main"); }); }));
  ASSERT_EQ(std::system("xdotool key ctrl+alt+a"), 0);
  EXPECT_TRUE(eventually([&] { return !program->visible("main"); }));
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

TEST_F(GtkShellTest, ASecondInstanceGetsItsHotkeyRefusedAsInUse) {
  // Another program on the display holds Ctrl+Alt+F7.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const int keycode = XKeysymToKeycode(other, 0xffc4 /* F7 */);
  XGrabKey(other, keycode, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  const platform::Shortcut taken{static_cast<unsigned>(platform::Modifier::control) |
                                     static_cast<unsigned>(platform::Modifier::alt),
                                 "F7"};
  Status refused = program->on_main([&] { return shell().register_shortcut(taken); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "that shortcut is unavailable (already in use)");
  XCloseDisplay(other);
  // Once the other lets go, the combination is ours, and a second claim of
  // our own is refused the same way.
  Status ours = program->on_main([&] { return shell().register_shortcut(taken); });
  EXPECT_TRUE(ours) << ours.error();
  Status again = program->on_main([&] { return shell().register_shortcut(taken); });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "that shortcut is unavailable (already in use)");
  EXPECT_TRUE(program->on_main([&] { return shell().unregister_shortcut(taken); }));

  // And the program's own popup hotkey is closed to every other client of
  // the display (here a copy that does not meet this one's instance lock).
  const std::string second =
      run_command(program->elsewhere() + "'" + TALVEX_PROBE_PROGRAM + "' --grab-popup-hotkey 2>&1");
  EXPECT_EQ(second, "that shortcut is unavailable (already in use)\n");
}

// A second copy is refused at once, before any of it starts, with the same
// words as on Windows; a copy with a runtime folder of its own starts.
TEST_F(GtkShellTest, ASecondCopyIsRefusedAtOnceAsAlreadyRunning) {
  EXPECT_EQ(run_command(std::string("'") + TALVEX_PROBE_PROGRAM + "' --second-copy 2>&1; echo status=$?"),
            "Talvex is already running\nstatus=1\n");
  EXPECT_EQ(run_command(program->elsewhere() + "'" + TALVEX_PROBE_PROGRAM + "' --second-copy 2>/dev/null; echo status=$?"),
            "setup ran\nstatus=0\n");
}

// The new process starts only once the old one has let go of its hotkeys.
TEST_F(GtkShellTest, RestartRunsTheProgramAnewAfterLettingGoOfItsHotkeys) {
  // The new process takes the instance lock again as well.
  EXPECT_EQ(run_command(program->elsewhere() + "'" + TALVEX_PROBE_PROGRAM + "' --restart 2>/dev/null; echo status=$?"),
            "started registered\nrestarted registered\nstatus=0\n");
}

TEST_F(GtkShellTest, TrayMenuIsBuiltWithTitleForTooltip) {
  const std::vector<std::string> lines = shell().tray_menu_lines();
  auto has = [&](std::string_view line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("quit: Quit Talvex [CmdOrCtrl+Q]"));
  // The hotkeys as registered, each modifier named once.
  EXPECT_TRUE(has("suggest: Suggest Reply [Alt+Control+KeyA]"));
  EXPECT_TRUE(has("reminders: Reminders\u2026 [Alt+KeyR]"));
  EXPECT_TRUE(has("settings: Settings\u2026 [CmdOrCtrl+,]"));
  EXPECT_TRUE(has("---"));
  EXPECT_TRUE(shell().tray_title().starts_with("Talvex")) << shell().tray_title();
}

// The probe's tray, run for a few seconds past the shell's wait for a host,
// on a session bus of its own: what it says, what it printed on standard
// error, and its status.
struct TrayRun {
  std::string out;
  std::string err;
  int status = -1;
};

// The probe's own critical warnings (its web processes, WebKit's, are not
// what is under test).
std::string probe_criticals(const std::string& err) {
  std::istringstream lines(err);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("(talvex_gtk_probe:") && line.find("CRITICAL") != std::string::npos) out += line + "\n";
  }
  return out;
}

TrayRun run_tray_probe(const std::string& before) {
  const fs::path dir = program->home / "tray-run";
  fs::create_directories(dir);
  const std::string err = (dir / "err.txt").string();
  std::ofstream(dir / "run.sh") << before << program->elsewhere() << "'" << TALVEX_PROBE_PROGRAM << "' --tray 8 2>'"
                                << err << "'\necho status=$?\n";
  TrayRun run;
  // Only the probe's own lines: the session's other services print too.
  std::istringstream lines(run_command("dbus-run-session -- bash '" + (dir / "run.sh").string() + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("status=")) run.status = std::atoi(line.c_str() + 7);
    else if (line.starts_with("tray ")) run.out += line + "\n";
  }
  run.err = read_file(err);
  return run;
}

// A status-notifier host takes the icon by name from the icon folder and
// reads its menu; a tray of the older kind takes it as well; neither start
// prints a critical warning. With neither the shell says so, once.
TEST_F(GtkShellTest, TrayHostsTakeTheIconWithoutCriticalWarnings) {
  if (run_command("command -v dbus-run-session").empty()) GTEST_SKIP() << "dbus-run-session is not installed";
  const fs::path host_out = program->home / "tray-host.txt";
  TrayRun notifier = run_tray_probe(std::string("'") + TALVEX_TRAY_HOST_PROGRAM + "' >'" + host_out.string() +
                                    "' & for i in $(seq 300); do grep -q ready '" + host_out.string() + "' && break; sleep 0.1; done; ");
  EXPECT_EQ(notifier.status, 0) << notifier.err;
  EXPECT_EQ(notifier.out, "");
  EXPECT_EQ(probe_criticals(notifier.err), "");
  const std::string host = read_file(host_out);
  const std::size_t item = host.find("item icon=talvex-tray path=");
  ASSERT_NE(item, std::string::npos) << host;
  EXPECT_NE(host.find("status=Active"), std::string::npos) << host;
  EXPECT_NE(host.find("menu 3 entries"), std::string::npos) << host;
  // The host finds the icon by its name in the folder it was given.
  const std::string path = host.substr(item + 27, host.find(' ', item + 27) - item - 27);
  EXPECT_TRUE(path.starts_with((program->home / "runtime-other").string())) << path;

  TrayRun none = run_tray_probe("");
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "tray unavailable\n");
  EXPECT_EQ(probe_criticals(none.err), "");

  if (run_command("command -v trayer").empty()) return;
  TrayRun xembed = run_tray_probe(
      "trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 "
      ">/dev/null 2>&1 & tray=$!; sleep 1; trap 'kill $tray' EXIT; ");
  EXPECT_EQ(xembed.status, 0) << xembed.err;
  EXPECT_EQ(xembed.out, "");
  EXPECT_EQ(probe_criticals(xembed.err), "");
}

TEST_F(GtkShellTest, AboutShowsTheProgramsIcon) {
  ASSERT_TRUE(program->on_main([&] { return shell().choose_tray_item("(about)"); }));
  auto logo_width = [&] {
    return program->on_main([] {
      int width = -1;
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w != nullptr; w = w->next) {
        if (!GTK_IS_ABOUT_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
        GdkPixbuf* logo = gtk_about_dialog_get_logo(GTK_ABOUT_DIALOG(w->data));
        width = logo != nullptr ? gdk_pixbuf_get_width(logo) : 0;
      }
      g_list_free(windows);
      return width;
    });
  };
  ASSERT_TRUE(eventually([&] { return logo_width() >= 0; })) << "no About dialog";
  EXPECT_EQ(logo_width(), 64);
  program->on_main([] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      if (GTK_IS_ABOUT_DIALOG(w->data)) gtk_widget_hide(GTK_WIDGET(w->data));
    }
    g_list_free(windows);
    return true;
  });
}

TEST_F(GtkShellTest, NotificationShowsWithItsActionAndReportsTheClick) {
  if (!has_dunst()) GTEST_SKIP() << "dunst is not installed";
  (void)dunst_history();
  struct Heard {
    std::mutex mu;
    std::vector<std::string> arguments;
  };
  auto heard = std::make_shared<Heard>();
  platform::Notification n{"Talvex", "2 reminders due", "View", "reminder", [heard](const std::string& a) {
                             std::lock_guard lock(heard->mu);
                             heard->arguments.push_back(a);
                           }};
  Status shown = program->on_main([&] { return shell().show_notification(n); });
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_TRUE(eventually([] { return run_command("dunstctl count displayed").starts_with("1"); }));
  // dunst runs the default action of the first notification: a click on it.
  ASSERT_EQ(std::system("dunstctl action 0"), 0);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(heard->mu);
    return !heard->arguments.empty();
  }));
  std::lock_guard lock(heard->mu);
  ASSERT_FALSE(heard->arguments.empty());
  EXPECT_EQ(heard->arguments.front(), "");
}

// The daily reminder as the page asks for it, clicked: the reminders window
// shows its view and hears "reminder-shown", and the program goes on
// answering its hotkeys.
TEST_F(GtkShellTest, ClickOnTheReminderNotificationOpensTheRemindersAndTheProgramGoesOn) {
  if (!has_dunst()) GTEST_SKIP() << "dunst is not installed";
  (void)dunst_history();
  ASSERT_TRUE(eventually([] { return run_command("dunstctl count displayed").starts_with("0"); }));
  EXPECT_EQ(script("reminder", R"JS(
    window.__reminderShown = 0;
    await window.__TALVEX_SHELL__.listen("reminder-shown", false, () => { window.__reminderShown += 1; });
    return "listening";
  )JS"),
            "listening");
  EXPECT_EQ(script("main", R"JS(
    return await window.__TALVEX_SHELL__.invoke("notify_reminder",
        JSON.stringify({title: "Talvex", body: "2 reminders due", viewLabel: "View"}));
  )JS"),
            "null");
  ASSERT_TRUE(eventually([] { return run_command("dunstctl count displayed").starts_with("1"); }));
  ASSERT_EQ(std::system("dunstctl action 0"), 0);

  ASSERT_TRUE(eventually([&] { return program->visible("reminder"); }));
  EXPECT_TRUE(eventually([&] { return script("reminder", "return String(window.__reminderShown)") == "1"; }));
  EXPECT_TRUE(eventually([&] {
    return script("reminder", R"JS(return String(document.querySelector('[data-view="RemindersView"] .reminder-heading') !== null))JS") ==
           "true";
  }));
  const std::string picture = std::string(TALVEX_ARTEFACT_DIR) + "/gtk-reminders.png";
  EXPECT_EQ(std::system(("import -window root " + picture + " >/dev/null 2>&1").c_str()), 0);
  std::printf("reminders screenshot: %s\n", picture.c_str());

  // Both hotkeys still answer: the popup shows and hides, the reminders
  // window comes back after it was hidden.
  ASSERT_TRUE(program->on_main([&] { return shell().hide("reminder"); }));
  ASSERT_EQ(std::system("xdotool key ctrl+alt+a"), 0);
  EXPECT_TRUE(eventually([&] { return program->visible("main"); }));
  ASSERT_TRUE(program->on_main([&] { return shell().hide("main"); }));
  ASSERT_EQ(std::system("xdotool key alt+r"), 0);
  EXPECT_TRUE(eventually([&] { return program->visible("reminder"); }));
  EXPECT_TRUE(eventually([&] { return script("reminder", "return String(window.__reminderShown)") == "2"; }));
  ASSERT_TRUE(program->on_main([&] { return shell().hide("reminder"); }));
}

// The pages' standard notification interface answers as the grants do:
// the three granted windows may show notifications, the logs window may not
// (its page has no notification interface, which the page's bridge reads
// as denied: the pages share one web process, which keeps one permission
// per origin).
TEST_F(GtkShellTest, PageNotificationPermissionFollowsTheGrants) {
  // Answered before any page asks.
  EXPECT_TRUE(eventually([&] { return script("reminder", "return Notification.permission") == "granted"; }));
  const char* denied = "return 'Notification' in window ? Notification.permission : 'denied'";
  EXPECT_EQ(script("logs", denied), "denied");
  EXPECT_EQ(script("logs", "return typeof Notification"), "undefined");
  const char* ask = "return (await Notification.requestPermission()) + ' ' + Notification.permission";
  for (const char* label : {"main", "settings"}) EXPECT_EQ(script(label, ask), "granted granted") << label;
  if (run_command("command -v dunstctl").empty()) return;
  // Granted, a page's notification becomes a system notification.
  const std::string before = run_command("dunstctl count displayed") + run_command("dunstctl count history");
  script("main", "new Notification('Talvex', { body: 'from the page' }); return ''");
  EXPECT_TRUE(eventually([&] {
    return run_command("dunstctl count displayed") + run_command("dunstctl count history") != before;
  }));
}

TEST_F(GtkShellTest, WithoutANotificationDaemonShowingFailsWithoutACrash) {
  const std::string out = run_command(std::string("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent '") +
                                      TALVEX_PROBE_PROGRAM + "' --notify-without-daemon 2>/dev/null; echo status=$?");
  EXPECT_TRUE(out.starts_with("refused: ")) << out;
  EXPECT_TRUE(out.ends_with("status=0\n")) << out;
}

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
}  // namespace talvex
