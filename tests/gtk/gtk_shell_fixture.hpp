#pragma once
// The desktop shell with the real parts: an X server, WebKitGTK and the
// embedded interface, the shell core on top. One shell serves every case of
// the files that include this; its event loop runs on a thread of its own,
// which is the shell's main thread. The cases run in the order written, and
// the files in the order tests/CMakeLists.txt lists them.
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
#include "support/command_output.hpp"
#include "support/eventually.hpp"
#include "support/printers.hpp"

// Last: Xlib's macros (None, Bool, Status) would hide names of the above.
#include <X11/Xlib.h>
#undef Status
#undef None
#undef Bool

namespace talvex::gtk_test {

namespace fs = std::filesystem;
using platform::gtk::GtkShell;

using talvex::testing::eventually;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

using testing::run_command;

inline bool has_dunst() { return !run_command("command -v dunstctl").empty(); }

// The bodies of every notification shown so far, once closed (dunst lists
// the closed ones).
inline std::vector<std::string> dunst_history() {
  (void)std::system("dunstctl close-all");
  std::vector<std::string> bodies;
  const nlohmann::json history = nlohmann::json::parse(run_command("dunstctl history"), nullptr, false);
  if (!history.is_object() || !history.contains("data")) return bodies;
  for (const nlohmann::json& group : history["data"]) {
    for (const nlohmann::json& n : group) bodies.push_back(n.value("/body/data"_json_pointer, std::string()));
  }
  return bodies;
}

inline const char* no_x_reason() {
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

// Runs its work when the case ends, however it ends: what the cases after
// it start from.
struct AtEnd {
  std::function<void()> run;
  ~AtEnd() { run(); }
};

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
        platform::AppHandle(os::AppDirs::from_environment(), *shell), os::process_clock(), *tasks);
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

// The one program of every case, made by the first case that needs it and
// ended once every case has run (gtk_shell_fixture.cpp).
inline Program* program = nullptr;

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

}  // namespace talvex::gtk_test
