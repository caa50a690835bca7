// The popup hotkey pressed many times over, as a user presses it, on the
// whole program (the demonstration's Slack scene, no model server): each
// press through the X server (xdotool) shows the popup, the next one hides
// it again. For every press it tells apart where a press that changed
// nothing went: the X server's record of the key presses it delivered to the
// program's connection (the RECORD extension), the presses the shell handed
// to the program's hotkey handler, and the popup's showing or hiding. At the
// end one line of counts; a press delivered to the program that did not
// reach the handler, or one handed to it that changed nothing, is a press
// the program dropped (the exit status is 3 then).
//
// It needs an X server with a window manager (the RECORD extension, as Xvfb
// has it), and xdotool; run by hand, never by the tests:
//   tests/gtk/run_under_x build/bench/gtk_hotkey_soak_bench [presses]
// Run it beside a loaded machine (a parallel build, or `stress-ng --cpu N`)
// to see the presses under load.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "os/clock.hpp"
#include "platform/fake/desktop.hpp"
#include "platform/fake/scene.hpp"
#include "platform/linux/gtk/gtk_shell.hpp"
#include "shell/app.hpp"
#include "shell/hotkeys.hpp"
#include "shell/reminder_wiring.hpp"
#include "shell/startup.hpp"
#include "support/eventually.hpp"
#include "support/program_home.hpp"
#include "support/program_in_process.hpp"

// Last: Xlib's macros (Status, None, Bool) would rename the program's own
// names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using talvex::testing::eventually;

// The presses of one key that the X server delivered to one client,
// counted from the server's own record on a thread of its own.
class DeliveredPresses {
 public:
  // The client is named by any resource it made (a window of its own).
  bool start(XID client_resource, unsigned keycode) {
    control_ = XOpenDisplay(nullptr);
    data_ = XOpenDisplay(nullptr);
    int major = 0, minor = 0;
    if (control_ == nullptr || data_ == nullptr || !XRecordQueryVersion(control_, &major, &minor)) return false;
    keycode_ = keycode;
    XRecordRange* range = XRecordAllocRange();
    range->delivered_events.first = KeyPress;
    range->delivered_events.last = KeyRelease;
    XRecordClientSpec client = client_resource;
    context_ = XRecordCreateContext(control_, 0, &client, 1, &range, 1);
    XFree(range);
    XSync(control_, False);
    if (context_ == 0) return false;
    thread_ = std::thread([this] { XRecordEnableContext(data_, context_, &DeliveredPresses::on_data, XPointer(this)); });
    return true;
  }

  ~DeliveredPresses() {
    if (context_ != 0) {
      XRecordDisableContext(control_, context_);
      XSync(control_, False);
    }
    if (thread_.joinable()) thread_.join();
    if (context_ != 0) XRecordFreeContext(control_, context_);
    if (data_ != nullptr) XCloseDisplay(data_);
    if (control_ != nullptr) XCloseDisplay(control_);
  }

  int presses() const { return presses_; }
  int releases() const { return releases_; }

 private:
  static void on_data(XPointer self, XRecordInterceptData* data) {
    auto* me = reinterpret_cast<DeliveredPresses*>(self);
    if (data->category == XRecordFromServer && data->data_len > 0) {
      const auto* event = reinterpret_cast<const xEvent*>(data->data);
      const int type = event->u.u.type & 0x7f;
      if (event->u.u.detail == me->keycode_) {
        if (type == KeyPress) ++me->presses_;
        if (type == KeyRelease) ++me->releases_;
      }
    }
    XRecordFreeData(data);
  }

  Display* control_ = nullptr;
  Display* data_ = nullptr;
  XRecordContext context_ = 0;
  unsigned keycode_ = 0;
  std::atomic<int> presses_{0};
  std::atomic<int> releases_{0};
  std::thread thread_;
};

bool key(const char* keys) {
  return std::system((std::string("xdotool key --clearmodifiers ") + keys).c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace talvex;
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "needs an X server (tests/gtk/run_under_x runs it on one)\n");
    return 1;
  }
  if (std::system("command -v xdotool >/dev/null") != 0) {
    std::fprintf(stderr, "needs xdotool (scripts/setup installs it)\n");
    return 1;
  }
  const int presses = argc > 1 ? std::atoi(argv[1]) : 500;

  Result<platform::Scene> scene = platform::load_scene_file(std::string(TALVEX_DEMO_SCENES_DIR) + "/slack.json");
  if (!scene) {
    std::fprintf(stderr, "%s\n", scene.error().c_str());
    return 1;
  }
  platform::FakeDesktop desktop(std::move(*scene), os::process_clock());
  platform::ScopedProcessDesktop use_desktop(desktop);
  // A home of its own: the configuration (onboarded, start at login off)
  // and WebKit's data.
  const fs::path home =
      testing::make_program_home(R"({"launchAtLogin": false, "onboarded": true, "version": 2})");

  testing::ProgramInProcess program(home);
  platform::gtk::GtkShell& shell = program.shell;
  shell::App& app = program.app;
  int status = 0;
  const auto finish = [&](int code) { program.finish(code); };
  if (!eventually([&] { return shell.page_ready("main"); }, 60s)) {
    std::fprintf(stderr, "the popup's page never became ready\n");
    finish(1);
  }

  // The presses the shell hands on, counted before the program's handler.
  std::atomic<int> handed{0};
  // What the program's handler found at the last press handed on.
  std::atomic<bool> handed_visible{false}, handed_focused{false};
  std::atomic<unsigned long> handed_focus{0};
  XID own_window = 0;
  unsigned keycode = 0;
  (void)shell.run_on_main_and_wait([&] {
    shell.set_shortcut_handler([&](const platform::Shortcut& shortcut, platform::ShortcutState state) {
      if (state == platform::ShortcutState::pressed) {
        Result<bool> v = shell.is_visible("main");
        Result<bool> f = shell.is_focused("main");
        handed_visible = v && *v;
        handed_focused = f && *f;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(gdk_x11_display_get_xdisplay(gdk_display_get_default()), &focus, &revert);
        handed_focus = focus;
        ++handed;
      }
      shell::handle_global_shortcut(app, shortcut, state);
    });
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr && own_window == 0; w = w->next) {
      if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->data)); gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) {
        own_window = GDK_WINDOW_XID(gdk);
      }
    }
    g_list_free(windows);
    keycode = XKeysymToKeycode(gdk_x11_display_get_xdisplay(gdk_display_get_default()), XStringToKeysym("a"));
  });
  DeliveredPresses delivered;
  if (own_window == 0 || !delivered.start(own_window, keycode)) {
    std::fprintf(stderr, "the X server records no delivered events (no RECORD extension)\n");
    finish(1);
  }

  const auto visible = [&] {
    bool shown = false;
    (void)shell.run_on_main_and_wait([&] { Result<bool> v = shell.is_visible("main"); shown = v && *v; });
    return shown;
  };
  const auto focused = [&] {
    bool has = false;
    (void)shell.run_on_main_and_wait([&] { Result<bool> f = shell.is_focused("main"); has = f && *f; });
    return has;
  };

  const auto focus_now = [&] {
    Window focus = 0;
    int revert = 0;
    (void)shell.run_on_main_and_wait(
        [&] { XGetInputFocus(gdk_x11_display_get_xdisplay(gdk_display_get_default()), &focus, &revert); });
    return focus;
  };
  int sent = 0, toggled = 0, dropped_by_x = 0, dropped_by_shell = 0, dropped_by_handler = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int n = 1; n <= presses; ++n) {
    // A showing press waits for the focus, so that the next press hides.
    const bool was_visible = visible();
    const int delivered_before = delivered.presses(), handed_before = handed;
    if (!key("ctrl+alt+a")) {
      std::fprintf(stderr, "press %d: xdotool failed\n", n);
      status = 1;
      break;
    }
    ++sent;
    const bool changed = eventually(
        [&] { return was_visible ? !visible() : visible() && focused(); }, 10s);
    // What reached where, once the record has caught up.
    (void)eventually([&] { return delivered.presses() > delivered_before; }, changed ? 1s : 3s);
    const bool reached_program = delivered.presses() > delivered_before;
    const bool reached_handler = handed > handed_before;
    if (changed) {
      ++toggled;
      continue;
    }
    const char* where = !reached_program   ? "the X server delivered no press to the program"
                        : !reached_handler ? "delivered, but the shell handed no press on"
                                           : "handed on, but the popup did not change";
    (!reached_program ? dropped_by_x : !reached_handler ? dropped_by_shell : dropped_by_handler)++;
    std::fprintf(stderr,
                 "press %d (%s): %s; delivered presses %d, releases %d; at the last press handed on the popup was %s "
                 "and %s (the focus on 0x%lx); now it is %s and %s (the focus on 0x%lx; the program's windows 0x%lx...)\n",
                 n, was_visible ? "hiding" : "showing", where, delivered.presses(), delivered.releases(),
                 handed_visible ? "visible" : "hidden", handed_focused ? "focused" : "not focused",
                 handed_focus.load(), visible() ? "visible" : "hidden", focused() ? "focused" : "not focused",
                 focus_now(), own_window & ~0x1fffful);
    // As a user would: the popup hidden, then the next press.
    (void)shell.run_on_main_and_wait([&] { (void)shell.hide("main"); });
    (void)eventually([&] { return !visible(); }, 10s);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("presses %d in %.0f s: changed the popup %d; delivered to the program %d; not delivered %d, "
              "delivered but not handed on %d, handed on without a change %d\n",
              sent, seconds, toggled, delivered.presses(), dropped_by_x, dropped_by_shell, dropped_by_handler);
  if (status == 0 && dropped_by_shell + dropped_by_handler > 0) status = 3;
  finish(status);
}
