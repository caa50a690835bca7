#pragma once
// The program run in this process on the GTK shell, for the benchmarks that
// drive it: the shell, the tasks and the `App` with the reminders wired,
// `shell::run` on a thread of its own, ready once the shell's loop answers.
// `finish` ends it, removes its home (`program_home.hpp`) and leaves the
// process at once with the code given: WebKit's threads are not waited for.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "os/clock.hpp"
#include "platform/linux/gtk/gtk_shell.hpp"
#include "shell/app.hpp"
#include "shell/reminder_wiring.hpp"
#include "shell/startup.hpp"

namespace talvex::testing {

struct ProgramInProcess {
  explicit ProgramInProcess(std::filesystem::path home_)
      : home(std::move(home_)),
        shell(app::generate_app_context(app::embedded_assets())),
        app(platform::AppHandle(os::AppDirs::from_environment(), shell), os::process_clock(), tasks) {
    app.reminders = talvex::shell::reminders_wired();
    loop = std::thread([this] { talvex::shell::run(app); });
    while (!shell.run_on_main_and_wait([] {})) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  [[noreturn]] void finish(int code) {
    shell.exit(0);
    loop.join();
    std::filesystem::remove_all(home);
    std::fflush(stdout);
    std::_Exit(code);
  }

  std::filesystem::path home;
  platform::gtk::GtkShell shell;
  talvex::shell::ThreadTasks tasks;
  talvex::shell::App app;
  std::thread loop;
};

}  // namespace talvex::testing
