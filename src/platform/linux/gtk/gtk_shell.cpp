// The program's life on GTK: one copy per user, the start of GTK and of the
// windows, the loop, its end (by Quit or by a signal) and the restart by
// exec (its helper processes ended first); start at login. The other jobs
// are in the files named for them (gtk_shell_*.cpp).
#include "platform/linux/gtk/gtk_shell.hpp"

#include "platform/linux/gtk/gtk_shell_impl.hpp"

#include <glib-unix.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "base/files.hpp"
#include "os/linux/processes.hpp"
#include "platform/linux/gtk/desktop_rules.hpp"
#include "platform/linux/gtk/instance_lock.hpp"

namespace talvex::platform::gtk {

GtkShell::GtkShell(AppContext context) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->context = std::move(context);
  impl_->page_policy = content_security_policy(impl_->context.assets);
  impl_->main_thread = std::this_thread::get_id();
}

GtkShell::~GtkShell() {
  impl_->remove_icon_dir();
  // Until here a second signal waits for the clean-up: the tray's folder is
  // gone first.
  for (guint& source : impl_->end_signal_sources) {
    if (source != 0) g_source_remove(source);
    source = 0;
  }
}

gboolean GtkShell::Impl::on_end_signal(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->end_request_handler) {
    impl->end_request_handler();
  } else {
    impl->self->exit(0);
  }
  return G_SOURCE_CONTINUE;
}

void GtkShell::Impl::remove_icon_dir() {
  if (icon_dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(icon_dir, ec);
  icon_dir.clear();
}

void GtkShell::set_command_handler(CommandHandler handler) { impl_->command_handler = std::move(handler); }
void GtkShell::set_close_handler(std::function<void(const std::string&)> handler) {
  impl_->close_handler = std::move(handler);
}
void GtkShell::set_page_event_handler(std::function<void(const PageEvent&)> handler) {
  impl_->page_event_handler = std::move(handler);
}

void GtkShell::set_listen_handler(std::function<void(const std::string&, const std::string&)> handler) {
  impl_->listen_handler = std::move(handler);
}

void GtkShell::set_second_copy_notice(std::function<std::string()> notice) {
  impl_->second_copy_notice = std::move(notice);
}

void GtkShell::set_end_request_handler(std::function<void()> handler) {
  impl_->end_request_handler = std::move(handler);
}

void GtkShell::Impl::set_own_environment(const char* name, const char* value, bool replace) {
  const char* users = g_getenv(name);
  if (users != nullptr && !replace) return;
  own_environment.push_back({name, users == nullptr ? std::nullopt : std::optional<std::string>(users)});
  g_setenv(name, value, TRUE);
}

GAppLaunchContext* GtkShell::Impl::users_launch_context() const {
  GAppLaunchContext* launch = g_app_launch_context_new();
  for (const OwnVariable& v : own_environment) {
    if (v.users) {
      g_app_launch_context_setenv(launch, v.name.c_str(), v.users->c_str());
    } else {
      g_app_launch_context_unsetenv(launch, v.name.c_str());
    }
  }
  return launch;
}

int GtkShell::run(std::function<Status()> setup) {
  // One copy per user: a second one is refused before anything of it starts.
  // Started from a menu or a launcher nobody reads its standard error, so it
  // says so in a notification too.
  Result<InstanceLock> instance = InstanceLock::acquire(
      instance_lock_path(g_get_user_runtime_dir(), impl_->context.identifier), impl_->context.product_name);
  if (!instance) {
    std::fprintf(stderr, "%s\n", instance.error().c_str());
    if (impl_->second_copy_notice) {
      if (Status shown = show_notification({impl_->context.product_name, impl_->second_copy_notice(), "", "", nullptr});
          !shown) {
        std::fprintf(stderr, "notification: %s\n", shown.error().c_str());
      }
    }
    return 1;
  }
  // SIGTERM (a session's logout, a service manager) and SIGINT (Ctrl+C in
  // the terminal that started it) end the program as Quit does, with its
  // clean-up: GLib's own handler only notes the signal, and the loop then
  // calls ours. Any sooner, and they would end the process where it stands.
  if (impl_->end_signal_sources[0] == 0) {
    impl_->end_signal_sources = {g_unix_signal_add(SIGTERM, Impl::on_end_signal, impl_.get()),
                                 g_unix_signal_add(SIGINT, Impl::on_end_signal, impl_.get())};
  }
  // The hotkeys and window placement need X; Wayland grants neither.
  impl_->set_own_environment("GDK_BACKEND", "x11", true);
  // The DMA-BUF renderer costs start time and memory per web process.
  impl_->set_own_environment("WEBKIT_DISABLE_DMABUF_RENDERER", "1", false);
  // The pages' scripts run without JavaScriptCore's compilers: with them
  // the web process grew by about 8 MB every 100 uses of the popup and kept
  // it, though the script heap itself stayed level (it grows with the many
  // small script runs of a streamed answer); without, it stays level
  // (bench/gtk_web_memory_bench), for about a third more of its
  // processor time while the popup works.
  impl_->set_own_environment("JSC_useJIT", "0", false);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display (an X server is needed)\n");
    return 1;
  }
  {
    std::lock_guard lock(impl_->mu);
    impl_->main_thread = std::this_thread::get_id();
    impl_->accepting = true;
  }
  if (Display* dpy = impl_->xdisplay()) XkbSetDetectableAutoRepeat(dpy, True, nullptr);
  impl_->notify_ready = notify_init(impl_->context.product_name.c_str());
  impl_->create_windows();

  struct Start {
    GtkShell* shell;
    std::function<Status()> setup;
  };
  auto* start = new Start{this, std::move(setup)};
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Start*>(data);
        if (Status status = s->setup(); !status) {
          std::fprintf(stderr, "%s\n", status.error().c_str());
          s->shell->impl_->exit_status = 1;
          gtk_main_quit();
        }
        delete s;
        return G_SOURCE_REMOVE;
      },
      start, nullptr);
  gtk_main();

  impl_->stop_accepting();
  if (impl_->tray_check_source != 0) g_source_remove(impl_->tray_check_source);
  impl_->tray_check_source = 0;
  impl_->ungrab_all();
  // Let go before a restart, so that the new process takes it.
  instance->release();
  if (impl_->restarting) {
    // Our children (the web views' helper processes, any program still
    // running that we started) are unknown to the program that takes this
    // process's place: each one left would stay a zombie until the end.
    // Ended and reaped first.
    os::end_child_processes(std::chrono::seconds(2));
    // Start anew as the same program with the same arguments.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start_at = 0; start_at < all.size();) {
      const std::size_t end = all.find('\0', start_at);
      args.push_back(all.substr(start_at, end - start_at));
      if (end == std::string::npos) break;
      start_at = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The exec leaves no destructor to run: the tray's icon folder goes now.
    impl_->remove_icon_dir();
    // The new copy starts in the user's environment, as the first did.
    for (const Impl::OwnVariable& v : impl_->own_environment) {
      if (v.users) {
        g_setenv(v.name.c_str(), v.users->c_str(), TRUE);
      } else {
        g_unsetenv(v.name.c_str());
      }
    }
    // By the program's own path, so that the new process has its name
    // (executed as /proc/self/exe it would be called "exe"); by the link
    // itself when the file is gone (replaced while it ran).
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const bool there = !ec && std::filesystem::is_regular_file(program, ec);
    execv(there ? program.c_str() : "/proc/self/exe", argv.data());
    std::fprintf(stderr, "restart: %s\n", g_strerror(errno));
    return 1;
  }
  return impl_->exit_status;
}

void GtkShell::restart() {
  impl_->restarting = true;
  exit(0);
}

std::string GtkShell::app_origin() { return std::string(APP_ORIGIN); }

std::optional<Image> GtkShell::default_window_icon() {
  if (impl_->context.default_window_icon.rgba.empty()) return std::nullopt;
  return impl_->context.default_window_icon;
}

Status GtkShell::check_accelerator(std::string_view accelerator) {
  Result<Accelerator> parsed = parse_accelerator(accelerator);
  if (!parsed) return fail(std::move(parsed).error());
  return {};
}

Result<bool> GtkShell::is_autostart_enabled() {
  Result<std::filesystem::path> path = autostart_entry_path();
  if (!path) return fail(std::move(path).error());
  std::error_code ec;
  return std::filesystem::is_regular_file(*path, ec);
}

Status GtkShell::enable_autostart() {
  Result<std::filesystem::path> path = autostart_entry_path();
  if (!path) return fail(std::move(path).error());
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(fmt::format("program path: {}", ec.message()));
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail(fmt::format("{}: {}", path->parent_path().string(), ec.message()));
  auto written = files::replace_file(*path, autostart_entry(impl_->context.product_name, program));
  if (!written) return fail(fmt::format("{}: {}", path->string(), written.error().reason));
  return {};
}

Status GtkShell::disable_autostart() {
  Result<std::filesystem::path> path = autostart_entry_path();
  if (!path) return fail(std::move(path).error());
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec) return fail(fmt::format("{}: {}", path->string(), ec.message()));
  return {};
}

}  // namespace talvex::platform::gtk
