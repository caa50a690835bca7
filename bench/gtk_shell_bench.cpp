// The desktop shell's costs, measured side by side in one run (needs an X
// server: run it as `tests/gtk/run_under_x build/bench/gtk_shell_bench`):
// - start to first IPC: from the program's start to the first message a
//   page sends through its bridge;
// - IPC round trip: a command from the page to the dispatcher and back,
//   the mean of 500 calls in a row timed in the page;
// - the backend's own memory: the UI process's private pages with the whole program
//   running, minus those of an empty GTK window with one web view;
// - the whole process tree's memory: the PSS of the UI process and every
//   process under it (the web processes, the network process), the program
//   beside an empty window with one web view, and the ratio of the two (PSS
//   also shares the library pages with other programs running on the
//   machine: only the ratio of one run means something).
// Each side runs in a process of its own (this program, started again).
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "os/clock.hpp"
#include "platform/linux/gtk/gtk_shell.hpp"
#include "shell/app.hpp"
#include "shell/reminder_wiring.hpp"
#include "shell/startup.hpp"
#include "support/processes.hpp"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point START = Clock::now();

// The process's own memory in kB: the pages no other process maps
// (private clean and dirty). PSS would shift with the number of web
// processes that share the libraries.
long own_kb() {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string key;
  long value = 0, total = 0;
  while (in >> key) {
    if (key == "Private_Clean:" || key == "Private_Dirty:") {
      in >> value;
      total += value;
    }
    in.ignore(1 << 20, '\n');
  }
  return total;
}

// One figure of a process's smaps_rollup, in kB (0 when it is gone).
long rollup_kb(const std::string& pid, const std::string& wanted) {
  std::ifstream in("/proc/" + pid + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == wanted) {
      in >> value;
      return value;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

// This process and every process under it, with their names.
std::map<std::string, std::string> process_tree() {
  std::map<std::string, std::string> parent_of, name_of;
  for (const talvex::testing::ProcessStat& process : talvex::testing::process_stats()) {
    parent_of[process.pid] = process.parent;
    // The program's name in full (the kernel's is cut at 15 characters).
    std::ifstream cmdline("/proc/" + process.pid + "/cmdline");
    std::string program;
    std::getline(cmdline, program, '\0');
    name_of[process.pid] = program.empty() ? process.name : std::filesystem::path(program).filename().string();
  }
  const std::string self = std::to_string(getpid());
  std::map<std::string, std::string> tree{{self, name_of[self]}};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent_of) {
      if (tree.count(ppid) != 0 && tree.count(pid) == 0) {
        tree[pid] = name_of[pid];
        grew = true;
      }
    }
  }
  return tree;
}

// The PSS of the whole tree in kB, and how many processes of each name.
std::pair<long, std::string> tree_pss() {
  long total = 0;
  std::map<std::string, int> names;
  for (const auto& [pid, name] : process_tree()) {
    total += rollup_kb(pid, "Pss:");
    ++names[name];
  }
  std::string counts;
  for (const auto& [name, n] : names) counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " + name;
  return {total, counts};
}

// Settles the process after start (caches filled, pages laid out).
void settle() { std::this_thread::sleep_for(std::chrono::seconds(3)); }

double loaded_ms = 0;

void on_empty_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  loaded_ms = std::chrono::duration<double, std::milli>(Clock::now() - START).count();
  g_timeout_add_seconds(3, [](gpointer) -> gboolean {
    const auto [pss, processes] = tree_pss();
    std::printf("{\"own_kb\": %ld, \"loaded_ms\": %.1f, \"tree_pss_kb\": %ld, \"processes\": \"%s\"}\n",
                own_kb(), loaded_ms, pss, processes.c_str());
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

int empty_window() {
  g_setenv("GDK_BACKEND", "x11", TRUE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>empty</title>", "about:blank");
  g_signal_connect(view, "load-changed", G_CALLBACK(on_empty_loaded), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

int whole_program() {
  using namespace talvex;
  char pattern[] = "/tmp/talvex-bench-XXXXXX";
  const std::string home = mkdtemp(pattern);
  std::system(("mkdir -p " + home + "/com.talvex.app").c_str());
  std::ofstream(home + "/com.talvex.app/config.json") << R"({"onboarded": true, "launchAtLogin": false})";
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);

  platform::gtk::GtkShell shell(app::generate_app_context(app::embedded_assets()));
  shell::ThreadTasks tasks;
  shell::App app(platform::AppHandle(os::AppDirs::from_environment(), shell), os::process_clock(), tasks);
  app.reminders = shell::reminders_wired();
  std::thread loop([&] { shell::run(app); });

  while (!shell.run_on_main_and_wait([] {})) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (!shell.page_ready("main")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double first_ipc_ms = std::chrono::duration<double, std::milli>(Clock::now() - START).count();
  for (const char* label : {"settings", "reminder", "logs"}) {
    while (!shell.page_ready(label)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Result<std::string> rounds = shell.run_script("main", R"JS(
    // The page's clock is coarse: time many calls in a row.
    for (let i = 0; i < 20; i++) await window.__TALVEX_SHELL__.invoke("get_detected_source", "{}");
    const t = performance.now();
    for (let i = 0; i < 500; i++) await window.__TALVEX_SHELL__.invoke("get_detected_source", "{}");
    return JSON.stringify((performance.now() - t) / 500);
  )JS");
  settle();
  const long own = own_kb();
  const auto [pss, processes] = tree_pss();
  std::printf("{\"first_ipc_ms\": %.1f, \"round_trip_ms\": %s, \"own_kb\": %ld, \"tree_pss_kb\": %ld, "
              "\"processes\": \"%s\"}\n",
              first_ipc_ms, rounds ? rounds->c_str() : "null", own, pss, processes.c_str());
  std::fflush(stdout);
  shell.exit(0);
  loop.join();
  std::system(("rm -rf " + home).c_str());
  std::_Exit(0);
}

nlohmann::json run_side(const char* self, const char* side) {
  std::string out;
  if (FILE* pipe = popen((std::string("'") + self + "' " + side + " 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  const std::size_t brace = out.rfind('{');
  return brace == std::string::npos ? nlohmann::json() : nlohmann::json::parse(out.substr(brace), nullptr, false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--empty") == 0) return empty_window();
  if (argc > 1 && std::strcmp(argv[1], "--program") == 0) return whole_program();
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "needs an X server: tests/gtk/run_under_x %s\n", argv[0]);
    return 1;
  }
  const nlohmann::json empty = run_side(argv[0], "--empty");
  const nlohmann::json program = run_side(argv[0], "--program");
  if (!empty.is_object() || !program.is_object()) {
    std::fprintf(stderr, "a side failed: empty %s, program %s\n", empty.dump().c_str(), program.dump().c_str());
    return 1;
  }
  const double added_mb = (program["own_kb"].get<double>() - empty["own_kb"].get<double>()) / 1024.0;
  std::printf("start to first IPC: %.1f ms (target under 1000)\n", program["first_ipc_ms"].get<double>());
  std::printf("(an empty window with one web view: start to its page loaded %.1f ms)\n",
              empty["loaded_ms"].get<double>());
  std::printf("IPC round trip (mean of 500): %.3f ms (target under 1)\n",
              program["round_trip_ms"].is_number() ? program["round_trip_ms"].get<double>() : -1.0);
  std::printf("UI process own memory (private pages): program %.1f MB, empty window with one web view %.1f MB, added %.1f MB (target under 30)\n",
              program["own_kb"].get<double>() / 1024.0, empty["own_kb"].get<double>() / 1024.0, added_mb);
  // A fixed number of megabytes says little: an empty web view alone varies
  // from run to run and machine to machine. The ratio to it, measured in
  // the same run, is the figure.
  const double tree_ratio = program["tree_pss_kb"].get<double>() / empty["tree_pss_kb"].get<double>();
  std::printf("whole process tree (PSS): program %.1f MB (%s), empty window with one web view %.1f MB (%s): "
              "%.2f times the empty window\n",
              program["tree_pss_kb"].get<double>() / 1024.0, program["processes"].get<std::string>().c_str(),
              empty["tree_pss_kb"].get<double>() / 1024.0, empty["processes"].get<std::string>().c_str(), tree_ratio);
  return 0;
}
