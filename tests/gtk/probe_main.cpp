// A second program for the desktop shell's tests: what another instance of
// Talvex meets on the same display and session.
//   --grab-popup-hotkey      starts a shell and claims Ctrl+Alt+KeyA
//   --notify-without-daemon  shows a notification where no daemon answers
//   --restart                holds the popup hotkey and restarts once; the
//                            new process claims the hotkey again
//   --restart-twice          restarts twice, each copy with a tray and once
//                            its pages have loaded; each says "name: <its
//                            process name>; tray folders: <n in
//                            $XDG_RUNTIME_DIR>; children: <names>; zombies: <n>"
//                            of its own child processes, and the shell's own
//                            variables its opener passes on, before it goes on
//   --second-copy            starts a shell: "setup ran" once it is up; refused,
//                            it notifies "Press Ctrl+Alt+A to open the copy
//                            that runs."
//   --tray SECONDS           builds a tray and runs for SECONDS; says "tray
//                            unavailable" when no tray host takes it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <glib.h>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "os/linux/processes.hpp"
#include "platform/linux/gtk/gtk_shell.hpp"

namespace {

// The variables the shell sets for itself, as the programs its opener
// starts would have them ("none" when they have none of them).
std::string shell_variables(talvex::platform::gtk::GtkShell& shell) {
  std::string out;
  for (const std::string& entry : shell.opener_environment()) {
    for (const char* name : {"GDK_BACKEND=", "WEBKIT_DISABLE_DMABUF_RENDERER=", "JSC_useJIT="}) {
      if (entry.starts_with(name)) out += " " + entry;
    }
  }
  return out.empty() ? " none" : out;
}

// This process's children: the running ones' names, sorted, and how many
// ended without being reaped.
std::string children_line() {
  const std::string self = std::to_string(getpid());
  std::vector<std::string> running;
  int zombies = 0;
  for (const talvex::os::ProcessStat& p : talvex::os::process_stats()) {
    if (p.parent != self) continue;
    if (p.state == 'Z') ++zombies;
    else running.push_back(p.name);
  }
  std::sort(running.begin(), running.end());
  std::string line = "children:";
  for (const std::string& name : running) line += " " + name;
  return line + "; zombies: " + std::to_string(zombies);
}

// This process's name, as pgrep and ps read it.
std::string process_name() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The tray icon folders in the runtime folder.
int tray_folders() {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(g_get_user_runtime_dir(), ec)) {
    n += entry.path().filename().string().starts_with("talvex-tray-");
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvex;
  platform::gtk::GtkShell shell(app::generate_app_context(app::embedded_assets()));
  if (argc > 1 && std::strcmp(argv[1], "--grab-popup-hotkey") == 0) {
    return shell.run([&]() -> Status {
      const platform::Shortcut popup{static_cast<unsigned>(platform::Modifier::control) |
                                         static_cast<unsigned>(platform::Modifier::alt),
                                     "KeyA"};
      Status s = shell.register_shortcut(popup);
      std::printf("%s\n", s ? "registered" : s.error().c_str());
      shell.exit(0);
      return {};
    });
  }
  if (argc > 1 && std::strcmp(argv[1], "--notify-without-daemon") == 0) {
    Status s = shell.show_notification({"Talvex", "body", "View", "reminder", nullptr});
    std::printf("%s\n", s ? "shown" : ("refused: " + s.error()).c_str());
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--restart") == 0) {
    const bool again = std::getenv("TALVEX_PROBE_RESTARTED") != nullptr;
    setenv("TALVEX_PROBE_RESTARTED", "1", 1);
    return shell.run([&]() -> Status {
      const platform::Shortcut popup{static_cast<unsigned>(platform::Modifier::control) |
                                         static_cast<unsigned>(platform::Modifier::shift),
                                     "F8"};
      Status s = shell.register_shortcut(popup);
      std::printf("%s %s\n", again ? "restarted" : "started", s ? "registered" : s.error().c_str());
      std::fflush(stdout);
      if (again) shell.exit(0);
      else shell.restart();
      return {};
    });
  }
  if (argc > 1 && std::strcmp(argv[1], "--restart-twice") == 0) {
    const char* before = std::getenv("TALVEX_PROBE_RESTARTS");
    static const int restarts = before != nullptr ? std::atoi(before) : 0;
    setenv("TALVEX_PROBE_RESTARTS", std::to_string(restarts + 1).c_str(), 1);
    return shell.run([&]() -> Status {
      platform::TrayDefinition tray;
      tray.icon = *shell.default_window_icon();
      tray.tooltip = "Talvex";
      tray.menu = {platform::MenuItem{"quit", "Quit Talvex", true, std::nullopt}};
      if (Status created = shell.create_tray(std::move(tray)); !created) return created;
      // Once every page has loaded, the web views' helper processes run.
      g_timeout_add(20, [](gpointer data) -> gboolean {
        auto* sh = static_cast<platform::gtk::GtkShell*>(data);
        for (const char* label : {"main", "settings", "reminder", "logs"}) {
          if (!sh->page_ready(label)) return G_SOURCE_CONTINUE;
        }
        std::printf("name: %s; tray folders: %d; %s; the opener's:%s\n", process_name().c_str(), tray_folders(),
                    children_line().c_str(), shell_variables(*sh).c_str());
        std::fflush(stdout);
        if (restarts < 2) sh->restart();
        else sh->exit(0);
        return G_SOURCE_REMOVE;
      }, &shell);
      return {};
    });
  }
  if (argc > 1 && std::strcmp(argv[1], "--second-copy") == 0) {
    shell.set_second_copy_notice([] { return std::string("Press Ctrl+Alt+A to open the copy that runs."); });
    return shell.run([&]() -> Status {
      std::printf("setup ran\n");
      shell.exit(0);
      return {};
    });
  }
  if (argc > 2 && std::strcmp(argv[1], "--tray") == 0) {
    const unsigned seconds = unsigned(std::atoi(argv[2]));
    return shell.run([&]() -> Status {
      platform::TrayDefinition tray;
      tray.icon = *shell.default_window_icon();
      tray.tooltip = "Talvex";
      tray.menu = {platform::MenuItem{"suggest", "Suggest Reply", true, "Control+Alt+KeyA"}, platform::MenuAbout{},
                   platform::MenuItem{"quit", "Quit Talvex", true, "CmdOrCtrl+Q"}};
      tray.on_unavailable = [] {
        std::printf("tray unavailable\n");
        std::fflush(stdout);
      };
      if (Status created = shell.create_tray(std::move(tray)); !created) return created;
      g_timeout_add_seconds(seconds, [](gpointer data) -> gboolean {
        static_cast<platform::gtk::GtkShell*>(data)->exit(0);
        return G_SOURCE_REMOVE;
      }, &shell);
      return {};
    });
  }
  std::fprintf(stderr, "usage: %s --grab-popup-hotkey | --notify-without-daemon | --restart | --restart-twice | --second-copy | "
               "--tray SECONDS\n",
               argv[0]);
  return 2;
}
