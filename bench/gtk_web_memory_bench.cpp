// The web process's memory in long use: 500 uses of the popup as a user
// makes them (the hotkey shows it over the chat app in front and it reads
// and analyses the conversation, "Draft a reply" streams the options,
// Ctrl+Enter inserts the one shown and hides it), on the whole program with
// the demonstration's Slack scene and model server (a word every 10 ms).
// Every 100 uses it prints the WebKit web process's private dirty memory
// (with its anonymous part) 2 s after the use and again after 30 s with the
// popup hidden, and its processor time so far; at the end the growth of the
// idle figure from use 100 to the last use, which is to stay within 10 MB
// (the exit status is 3 when it does not).
//
// It needs an X server with a window manager, and xdotool; 500 uses take
// about 25 minutes, so it is run by hand, never by the tests:
//   tests/gtk/run_under_x build/bench/gtk_web_memory_bench [uses [pace-ms [show-only]]]
// "show-only" makes each use only a showing and a hiding of the popup, so
// that the window's share of the growth is told from the page's work.
// The keys go through the X server (xdotool); the click on "Draft a reply"
// and the check that it is on are one script of fixed text run in the page.
// A first use, not counted, waits until the popup's page reads on the hotkey.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "demo/demo_server.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"
#include "platform/fake/desktop.hpp"
#include "platform/fake/scene.hpp"
#include "platform/linux/gtk/gtk_shell.hpp"
#include "shell/app.hpp"
#include "shell/reminder_wiring.hpp"
#include "shell/startup.hpp"
#include "support/processes.hpp"
#include "support/eventually.hpp"
#include "support/program_home.hpp"
#include "support/program_in_process.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using talvex::testing::eventually;

struct Memory {
  long private_dirty_kb = 0;
  long anonymous_kb = 0;
};

// A process's private dirty pages (what it wrote and no other process
// shares) and its anonymous pages, in kB. Private clean pages are left out:
// they are library pages that count as private only while no other process
// on the machine maps that library, so they come and go with other programs.
Memory memory_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/smaps_rollup");
  Memory m;
  std::string key;
  while (in >> key) {
    if (key == "Private_Dirty:") in >> m.private_dirty_kb;
    if (key == "Anonymous:") in >> m.anonymous_kb;
    in.ignore(1 << 20, '\n');
  }
  return m;
}

// A process's processor time so far in seconds (user and system), from
// /proc/<pid>/stat: the fields after the name's closing parenthesis.
double cpu_seconds(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// The web process of our pages: the one child of ours named so.
std::optional<std::string> web_process() {
  const std::string self = std::to_string(getpid());
  for (const talvex::testing::ProcessStat& process : talvex::testing::process_stats()) {
    if (process.parent == self && process.name.starts_with("WebKitWebProces")) return process.pid;
  }
  return std::nullopt;
}

bool key(const char* keys) {
  return std::system((std::string("xdotool key --clearmodifiers ") + keys).c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvex;
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "needs an X server: tests/gtk/run_under_x %s\n", argv[0]);
    return 1;
  }
  if (std::system("command -v xdotool >/dev/null") != 0) {
    std::fprintf(stderr, "needs xdotool (scripts/setup installs it)\n");
    return 1;
  }
  const int uses = argc > 1 ? std::atoi(argv[1]) : 500;
  if (uses < 100) {
    std::fprintf(stderr, "at least 100 uses\n");
    return 2;
  }

  std::atomic<int> analyses{0}, drafts{0}, insertions{0};
  const int pace_ms = argc > 2 ? std::atoi(argv[2]) : 10;
  // The window's share alone: each use only shows the popup and hides it
  // again, with no hotkey, read, model run or insertion.
  const bool windows_only = argc > 3 && std::string_view(argv[3]) == "show-only";
  demo::DemoServer server(std::chrono::milliseconds(pace_ms), [&](std::string_view task) {
    if (task == "evaluate") ++analyses;
    if (task == "draft") ++drafts;
  });
  Result<platform::Scene> scene = platform::load_scene_file(std::string(TALVEX_DEMO_SCENES_DIR) + "/slack.json");
  if (!scene) {
    std::fprintf(stderr, "%s\n", scene.error().c_str());
    return 1;
  }
  platform::FakeDesktop desktop(std::move(*scene), os::process_clock());
  desktop.observe_writes([&](std::u16string_view where, std::u16string_view) {
    if (where == u"composer") ++insertions;
  });
  platform::ScopedProcessDesktop use_desktop(desktop);

  // A home of its own: the configuration (onboarded, the demonstration's
  // server) and WebKit's data.
  const fs::path home = testing::make_program_home(
      R"({"backend": "lmStudio", "endpoint": ")" + server.endpoint() +
      R"(", "model": "talvex-demo", "launchAtLogin": false, "onboarded": true, "version": 2})");

  testing::ProgramInProcess program(home);
  platform::gtk::GtkShell& shell = program.shell;
  int status = 0;
  const auto finish = [&](int code) { program.finish(code); };
  for (const char* label : {"main", "settings", "reminder", "logs"}) {
    if (!eventually([&] { return shell.page_ready(label); })) {
      std::fprintf(stderr, "the %s page never became ready\n", label);
      finish(1);
    }
  }
  const std::optional<std::string> web = web_process();
  if (!web) {
    std::fprintf(stderr, "no web process found\n");
    finish(1);
  }
  const auto visible = [&] {
    bool shown = false;
    (void)shell.run_on_main_and_wait([&] { Result<bool> v = shell.is_visible("main"); shown = v && *v; });
    return shown;
  };

  const auto hide = [&] {
    (void)shell.run_on_main_and_wait([&] { (void)shell.hide("main"); });
    return eventually([&] { return !visible(); });
  };
  // The hotkey shows the popup and it reads; a press that does not (lost on
  // a loaded machine, or before the page listens) is made again, after the
  // popup is hidden, and counted.
  int retried = 0;
  const auto show_and_read = [&](int n) {
    for (int attempt = 1; attempt <= 5; ++attempt) {
      const int analysed = analyses;
      if (key("ctrl+alt+a") && eventually(visible, 10s) && eventually([&] { return analyses > analysed; }, 30s)) {
        return true;
      }
      std::fprintf(stderr, "use %d: no analysis after the hotkey (the popup %s); pressed again\n", n,
                   visible() ? "shown" : "hidden");
      ++retried;
      if (!hide()) return false;
    }
    return false;
  };

  // What the popup shows, for a use that went wrong.
  const auto shown_text = [&] {
    Result<std::string> text = shell.run_script("main", "return document.body.innerText.slice(0, 400);");
    std::string out = text ? *text : "(no answer: " + text.error() + ")";
    std::replace(out.begin(), out.end(), '\n', '|');
    return out;
  };

  // One use; false with what went wrong on standard error.
  const auto use = [&](int n) {
    if (windows_only) {
      (void)shell.run_on_main_and_wait([&] { (void)shell.show("main"); });
      if (!eventually(visible, 10s)) return false;
      std::this_thread::sleep_for(300ms);
      return hide();
    }
    const int drafted = drafts, inserted = insertions;
    if (!show_and_read(n)) return false;
    // Clicked once the analysis has ended and the button is on.
    const bool clicked = eventually([&] {
      Result<std::string> answer = shell.run_script("main", R"JS(
        const draft = document.querySelector(".acmain");
        if (!draft || draft.disabled) return "wait";
        draft.click();
        return "clicked";
      )JS");
      return answer && *answer == "clicked";
    });
    if (!clicked || !eventually([&] { return drafts > drafted; })) {
      std::fprintf(stderr, "use %d: no draft; the popup shows: %s\n", n, shown_text().c_str());
      return false;
    }
    // Ctrl+Enter does nothing until the options are drawn: pressed again
    // until the text is in the message box.
    const bool put = eventually([&] {
      if (!key("ctrl+Return")) return false;
      for (int i = 0; i < 20 && insertions == inserted; ++i) std::this_thread::sleep_for(10ms);
      return insertions > inserted;
    });
    if (!put || !eventually([&] { return !visible(); })) {
      std::fprintf(stderr, "use %d: the option was not inserted, or the popup stayed; it shows: %s\n", n,
                   shown_text().c_str());
      return false;
    }
    return true;
  };

  // The first use, not counted, waits for the page to listen.
  if (!show_and_read(0) || !hide()) finish(1);
  retried = 0;

  std::printf("web process %s: private dirty memory (of it anonymous) 2 s after the use, and after 30 s idle\n",
              web->c_str());
  std::fflush(stdout);
  const auto started = std::chrono::steady_clock::now();
  long at_100 = 0, last = 0;
  int uses_made_again = 0;
  for (int n = 1; n <= uses; ++n) {
    // A use that went wrong (its reason is on standard error) is made
    // again after the popup is hidden, as a user would; three in a row end
    // the run.
    int failed = 0;
    while (!use(n) && ++failed < 3) {
      ++uses_made_again;
      if (!hide()) break;
    }
    if (failed == 3 || visible()) {
      status = 1;
      break;
    }
    if (n % 100 != 0 && n != uses) continue;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::this_thread::sleep_for(2s);
    const Memory soon = memory_of(*web);
    // The popup hidden, as between a user's uses: what stays.
    std::this_thread::sleep_for(28s);
    const Memory idle = memory_of(*web);
    last = idle.private_dirty_kb;
    if (n == 100) at_100 = last;
    std::printf("  use %4d (%4.0f s, web process %5.1f s of processor time): %6.1f MB (%6.1f MB anonymous); "
                "idle %6.1f MB (%6.1f MB anonymous)\n",
                n, seconds, cpu_seconds(*web), double(soon.private_dirty_kb) / 1024.0,
                double(soon.anonymous_kb) / 1024.0, double(idle.private_dirty_kb) / 1024.0,
                double(idle.anonymous_kb) / 1024.0);
    std::fflush(stdout);
  }
  if (status == 0) {
    const double growth = double(last - at_100) / 1024.0;
    std::printf("growth from use 100 to use %d, idle: %.1f MB (target at most 10); hotkey presses made again: %d, "
                "uses made again: %d\n",
                uses, growth, retried, uses_made_again);
    if (growth > 10.0) status = 3;
  }
  finish(status);
}
