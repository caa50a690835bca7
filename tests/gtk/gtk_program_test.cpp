// The program itself (the build's `talvex`), as a user meets it on a desktop
// of its own (an X server with an XEmbed tray, trayer): its tray menu opened
// by a click on the icon and the keys the menu shows pressed, and its end by
// Quit's key and by the signals a logout or Ctrl+C sends. Each end leaves
// nothing in the runtime folder and the status 0.
#include "gtk/gtk_shell_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include <X11/Xatom.h>

extern char** environ;

namespace talvex::gtk_test {
namespace {

// A program this test started; one left running at the end is ended by its
// process id.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment, const fs::path& log) {
    std::vector<std::string> env(environment);
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      if (std::none_of(environment.begin(), environment.end(), [&](const std::string& o) { return o.starts_with(name); })) {
        env.push_back(entry);
      }
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    if (posix_spawnp(&pid_, args[0], &files, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running() {
    reap();
    return pid_ > 0 && !status_;
  }
  // The wait status once it has ended; none while it runs on past the
  // patience.
  std::optional<int> ended() {
    eventually([&] { return !running(); });
    return status_;
  }

 private:
  void reap() {
    int status = 0;
    if (pid_ > 0 && !status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  }
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::string describe(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("ended by ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// A window of the program as the X server has it.
struct ShownWindow {
  Window id = 0;
  std::string name;
  std::string role;
  bool menu = false;  // a popup menu
  int x = 0, y = 0, width = 0, height = 0;
};

// An X server of the test's own with trayer as its tray; the program runs on
// it, a copy on a private configuration and runtime folder, so that neither
// its hotkeys nor its one-copy lock meet the program the other cases share.
class OwnDesktop {
 public:
  explicit OwnDesktop(const std::string& name) : home_(program_home() / name) {
    fs::remove_all(home_);
    fs::create_directories(home_ / "config" / "com.talvex.app");
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    std::ofstream(home_ / "config" / "com.talvex.app" / "config.json")
        << R"({"onboarded": true, "launchAtLogin": false})";
    const fs::path number = home_ / "display";
    xvfb_ = std::make_unique<Child>(
        std::vector<std::string>{"bash", "-c",
                                 "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>\"$0\"", number.string()},
        std::vector<std::string>{}, home_ / "xvfb.log");
    if (!eventually([&] { return read_file(number).find('\n') != std::string::npos || !xvfb_->running(); })) return;
    const std::string text = read_file(number);
    if (text.empty()) return;
    display_ = ":" + text.substr(0, text.find('\n'));
    x_ = XOpenDisplay(display_.c_str());
    tray_ = std::make_unique<Child>(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right",
                                                             "--widthtype", "request", "--height", "24"},
                                    std::vector<std::string>{"DISPLAY=" + display_}, home_ / "trayer.log");
  }
  ~OwnDesktop() {
    program_.reset();
    tray_.reset();
    if (x_ != nullptr) XCloseDisplay(x_);
    xvfb_.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
    fs::remove(home_.parent_path(), ec);  // once empty
  }

  bool up() const { return x_ != nullptr; }
  const fs::path& home() const { return home_; }
  Child& program() { return *program_; }
  std::string log() const { return read_file(home_ / "talvex.log"); }

  bool start_program() {
    program_ = std::make_unique<Child>(
        std::vector<std::string>{TALVEX_PROGRAM},
        std::vector<std::string>{"DISPLAY=" + display_, "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                 "XDG_DATA_HOME=" + (home_ / "data").string(),
                                 "XDG_CACHE_HOME=" + (home_ / "cache").string(),
                                 "XDG_STATE_HOME=" + (home_ / "state").string(),
                                 "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(), "NO_AT_BRIDGE=1"},
        home_ / "talvex.log");
    return program_->started();
  }

  // The tray icon folders in the program's runtime folder.
  int tray_folders() const {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home_ / "runtime", ec)) {
      n += entry.path().filename().string().starts_with("talvex-tray-");
    }
    return n;
  }

  // The windows that show, the embedded tray icon among them.
  std::vector<ShownWindow> shown() {
    std::vector<ShownWindow> out;
    XSync(x_, False);
    collect(DefaultRootWindow(x_), out);
    return out;
  }
  std::optional<ShownWindow> shown_where(const std::function<bool(const ShownWindow&)>& is) {
    for (const ShownWindow& w : shown()) {
      if (is(w)) return w;
    }
    return std::nullopt;
  }
  bool menu_open() {
    return shown_where([](const ShownWindow& w) { return w.menu; }).has_value();
  }
  bool window_shown(std::string_view role) {
    return shown_where([&](const ShownWindow& w) { return w.role == role; }).has_value();
  }

  // A click on the tray icon, as the user opens its menu.
  bool open_menu() {
    // The icon's window is named for the program, as the popup is.
    std::optional<ShownWindow> icon;
    eventually([&] {
      icon = shown_where([](const ShownWindow& w) { return w.name == "Talvex" && w.role.empty() && !w.menu; });
      return icon.has_value();
    });
    if (!icon) return false;
    xdotool(fmt::format("mousemove {} {} click 3", icon->x + icon->width / 2, icon->y + icon->height / 2));
    return eventually([&] { return menu_open(); });
  }

  void xdotool(const std::string& arguments) {
    (void)run_command("DISPLAY='" + display_ + "' xdotool " + arguments + " 2>&1");
  }

 private:
  static fs::path program_home() {
    static const fs::path home = [] {
      char pattern[] = "/tmp/talvex-gtk-program-XXXXXX";
      return fs::path(mkdtemp(pattern));
    }();
    return home;
  }

  std::string text_property(Window w, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(x_, w, XInternAtom(x_, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success && data != nullptr) {
      if (format == 8) text.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return text;
  }

  std::optional<Atom> atom_property(Window w, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<Atom> value;
    if (XGetWindowProperty(x_, w, XInternAtom(x_, name, False), 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success && data != nullptr) {
      if (count == 1 && format == 32) value = *reinterpret_cast<Atom*>(data);
      XFree(data);
    }
    return value;
  }

  // Every window that shows (only the program and the tray show any here).
  void collect(Window w, std::vector<ShownWindow>& out) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x_, w, &attributes) || attributes.map_state != IsViewable) return;
    ShownWindow shown{w, text_property(w, "WM_NAME"), text_property(w, "WM_WINDOW_ROLE")};
    const Atom popup_menu = XInternAtom(x_, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    shown.menu = atom_property(w, "_NET_WM_WINDOW_TYPE") == popup_menu;
    Window child = 0;
    XTranslateCoordinates(x_, w, DefaultRootWindow(x_), 0, 0, &shown.x, &shown.y, &child);
    shown.width = attributes.width;
    shown.height = attributes.height;
    out.push_back(std::move(shown));
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (XQueryTree(x_, w, &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n; ++i) collect(children[i], out);
      if (children != nullptr) XFree(children);
    }
  }

  fs::path home_;
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> tray_;
  std::unique_ptr<Child> program_;
  std::string display_;
  Display* x_ = nullptr;
};

const char* missing_tools() {
  for (const char* tool : {"Xvfb", "trayer", "xdotool"}) {
    if (run_command(std::string("command -v ") + tool).empty()) return tool;
  }
  return nullptr;
}

class GtkProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* reason = no_x_reason()) GTEST_SKIP() << "no X server can be started here: " << reason;
    if (const char* tool = missing_tools()) GTEST_SKIP() << tool << " is not installed";
  }
};

// With the tray's menu open, each key an item shows beside it chooses that
// item: the settings, the reminders, the popup, and at last Quit, which ends
// the program with its clean-up. A key beside no item leaves the menu open
// (the settings' key after it still finds it).
TEST_F(GtkProgramTest, TheKeysTheTrayMenuShowsChooseTheirItemsWhileItIsOpen) {
  OwnDesktop desktop("menu-keys");
  ASSERT_TRUE(desktop.up()) << "the test's own X server did not start";
  ASSERT_TRUE(desktop.start_program());
  struct Case {
    const char* keys;
    const char* window;  // the role of the window the item shows
  };
  const Case cases[] = {{"ctrl+w ctrl+comma", "settings"}, {"alt+r", "reminder"}, {"ctrl+alt+a", "main"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(desktop.open_menu()) << "no menu at a click on the tray icon\n" << desktop.log();
    EXPECT_FALSE(desktop.window_shown(c.window)) << c.window;
    desktop.xdotool(std::string("key ") + c.keys);
    ASSERT_TRUE(eventually([&] { return desktop.window_shown(c.window); })) << c.keys << " showed no " << c.window;
    EXPECT_TRUE(eventually([&] { return !desktop.menu_open(); })) << c.keys << " left the menu open";
  }

  ASSERT_TRUE(desktop.open_menu());
  EXPECT_EQ(desktop.tray_folders(), 1);
  desktop.xdotool("key ctrl+q");
  const std::optional<int> status = desktop.program().ended();
  ASSERT_TRUE(status) << "Ctrl+Q in the open menu did not end the program";
  EXPECT_EQ(describe(*status), "exit status 0") << desktop.log();
  EXPECT_EQ(desktop.tray_folders(), 0);
}

// SIGTERM (a session's logout) and SIGINT (Ctrl+C in its terminal) end the
// program as Quit does: status 0, and its tray's folder gone.
TEST_F(GtkProgramTest, TheEndingSignalsEndTheProgramAsQuitDoes) {
  for (int signal : {SIGTERM, SIGINT}) {
    OwnDesktop desktop(std::string("signal-") + sigabbrev_np(signal));
    ASSERT_TRUE(desktop.up()) << "the test's own X server did not start";
    ASSERT_TRUE(desktop.start_program());
    // The tray is built near the end of the start-up.
    ASSERT_TRUE(eventually([&] { return desktop.tray_folders() == 1; })) << desktop.log();
    ASSERT_EQ(kill(desktop.program().pid(), signal), 0);
    const std::optional<int> status = desktop.program().ended();
    ASSERT_TRUE(status) << sigabbrev_np(signal) << " did not end the program";
    EXPECT_EQ(describe(*status), "exit status 0") << sigabbrev_np(signal) << "\n" << desktop.log();
    EXPECT_EQ(desktop.tray_folders(), 0) << sigabbrev_np(signal);
  }
}

}  // namespace
}  // namespace talvex::gtk_test
