// Until this machine has a webview shell, the program starts against the
// in-memory shell and prints what it would show: every shell call of the
// start-up (windows, hotkeys, start at login, tray, events), then the tray
// after one status pass.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/fake/shell.hpp"
#include "shell/app.hpp"
#include "shell/reminder_wiring.hpp"
#include "shell/startup.hpp"
#include "shell/tray.hpp"

namespace {

// Tasks are noted, not run: the printout ends once start-up is shown.
class NotedTasks final : public talvex::shell::TaskRunner {
 public:
  void spawn(std::function<void()>) override { ++started; }
  int started = 0;
};

void print_tray(const talvex::platform::FakeShell& shell) {
  std::optional<talvex::platform::TrayDefinition> tray = shell.tray();
  if (!tray) return;
  std::printf("tray tooltip: %s\n", tray->tooltip.c_str());
  for (const talvex::platform::MenuEntry& entry : tray->menu) {
    if (const auto* item = std::get_if<talvex::platform::MenuItem>(&entry)) {
      std::printf("tray item %s: %s%s%s%s\n", item->id.c_str(), item->text.c_str(),
                  item->accelerator ? " [" : "", item->accelerator.value_or("").c_str(),
                  item->accelerator ? "]" : "");
    } else if (std::holds_alternative<talvex::platform::MenuAbout>(entry)) {
      std::printf("tray item (About)\n");
    } else {
      std::printf("tray separator\n");
    }
  }
}

}  // namespace

int main() {
  using namespace talvex;
  platform::FakeShell shell;
  NotedTasks tasks;
  shell::App app(platform::AppHandle(platform::AppDirs::from_environment(), shell),
                 platform::process_clock(), tasks);
  app.reminders = shell::reminders_wired();
  const int status = shell::run(app);
  if (std::optional<std::string> fatal = shell.fatal_error()) {
    std::fprintf(stderr, "%s\n", fatal->c_str());
  } else {
    shell::tray_status_pass(app, shell::TrayHandles{});
  }
  for (const std::string& call : shell.calls()) std::printf("shell: %s\n", call.c_str());
  std::printf("tasks started: %d\n", tasks.started);
  print_tray(shell);
  std::fflush(stdout);
  return status;
}
