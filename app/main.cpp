// The program: the application context built on a thread of its own, then
// the desktop shell (GTK and WebKitGTK on Linux, Win32 and WebView2 on
// Windows) running the application.
// With --print-startup it starts against the in-memory shell instead and
// prints what it would show: every shell call of the start-up (windows,
// hotkeys, start at login, tray, events), then the tray after one status
// pass.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "platform/fake/shell.hpp"
#ifdef _WIN32
#include "platform/windows/shell/win32_shell.hpp"
#else
#include "platform/linux/gtk/gtk_shell.hpp"
#include "platform/linux/gtk/x_input_age.hpp"
#endif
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

// The context is built on a thread with an 8 MiB stack, joined before the
// shell exists.
talvex::platform::AppContext build_context() {
  struct Job {
    std::optional<talvex::platform::AppContext> context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  auto body = [](void* data) -> void* {
    static_cast<Job*>(data)->context =
        talvex::app::generate_app_context(talvex::app::embedded_assets());
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &job) == 0) {
    pthread_join(thread, nullptr);
  } else {
    body(&job);
  }
  pthread_attr_destroy(&attr);
  return std::move(*job.context);
}

int print_startup() {
  using namespace talvex;
  platform::FakeShell shell;
  NotedTasks tasks;
  shell::App app(platform::AppHandle(os::AppDirs::from_environment(), shell),
                 os::process_clock(), tasks);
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

}  // namespace

int main(int argc, char** argv) {
  using namespace talvex;
  if (argc > 1 && std::strcmp(argv[1], "--print-startup") == 0) return print_startup();
#ifdef _WIN32
  platform::windows::Win32Shell shell(build_context());
#else
  platform::gtk::GtkShell shell(build_context());
  // The X server tells the machine clock how long the user has been away;
  // `run` has ended every task that asks before the scope ends.
  platform::gtk::XInputAge input_age;
  os::ScopedInputAgeSource input_age_in_clock(input_age);
#endif
  shell::ThreadTasks tasks;
  shell::App app(platform::AppHandle(os::AppDirs::from_environment(), shell),
                 os::process_clock(), tasks);
  app.reminders = shell::reminders_wired();
#ifndef _WIN32
  // In the user's environment, as the opener's programs are.
  app.start_program = [&shell](const std::string& program, const std::vector<std::string>& arguments) {
    return shell.start_program(program, arguments);
  };
#endif
  return shell::run(app);
}
