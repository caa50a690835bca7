// The Win32 shell under Wine on an X server: the loop, the one-instance
// guard, hotkeys against another process, the tray, the balloon, the Run
// value, the windows and the pages' messages (without web views: Wine has no
// WebView2, so a start with them must end on the missing runtime). Without
// an X server the cases skip with the reason.
#include "platform/windows/shell/win32_shell.hpp"

#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/shell_rules.hpp"
#include "platform/windows/shell/run_key.hpp"
#include "platform/windows/shell/webview_host.hpp"
#include "os/windows/os_error.hpp"
#include "support/eventually.hpp"
#include "support/wine_desktop.hpp"

namespace talvex::platform::windows {
namespace {

using ::testing::ElementsAre;
using os::windows_sys::to_wide;

std::optional<bool> ok(Result<bool> r) { return r ? std::optional<bool>(*r) : std::nullopt; }

constexpr unsigned CTRL = static_cast<unsigned>(Modifier::control);
constexpr unsigned ALT = static_cast<unsigned>(Modifier::alt);
constexpr unsigned SHIFT = static_cast<unsigned>(Modifier::shift);

Image test_icon() {
  Image icon{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    icon.rgba[i] = 0x20;
    icon.rgba[i + 3] = 0xff;
  }
  return icon;
}

// Each test its own identifier, so that no two share an instance mutex.
AppContext test_context(std::string identifier) {
  AppContext context;
  context.product_name = "TalvexTest";
  context.version = "1.0.0";
  context.identifier = std::move(identifier);
  context.windows = {
      {"main", "Talvex", 400, 300, false, true, false, true, true},
      {"settings", "Settings", 600, 500},
  };
  context.grants = {
      {std::string(OP_LISTEN), {"main", "settings"}},
      {std::string(OP_EMIT), {"main"}},
      {std::string(OP_HIDE), {"main"}},
  };
  context.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  context.default_window_icon = test_icon();
  context.package = {"TalvexTest", "1.0.0", "The team", "A test", "talvex"};
  return context;
}

Win32ShellOptions quiet() {
  Win32ShellOptions options;
  options.web_views = false;
  options.error_message_box = false;
  options.about_box = false;
  return options;
}

class Win32ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* reason = talvex::testing::no_x_server_reason()) GTEST_SKIP() << "no X server for Wine here: " << reason;
    if (std::optional<std::string> refused = talvex::testing::desktop_refusal()) FAIL() << *refused;
  }
};

// ---- The loop ----

TEST_F(Win32ShellTest, TheLoopRunsPostedWorkAndEndsWithTheExitStatus) {
  Win32Shell shell(test_context("com.talvex.test.loop"), quiet());
  const std::thread::id main = std::this_thread::get_id();
  std::vector<std::string> order;
  std::thread other;
  const int status = shell.run([&]() -> Status {
    // On the main thread, the work runs at once.
    EXPECT_TRUE(shell.run_on_main_and_wait([&] { order.push_back("inline"); }));
    other = std::thread([&] {
      EXPECT_TRUE(shell.post_to_main([&] {
        EXPECT_EQ(std::this_thread::get_id(), main);
        order.push_back("posted");
      }));
      // Run after the posted work, and waited for.
      EXPECT_TRUE(shell.run_on_main_and_wait([&] {
        EXPECT_EQ(std::this_thread::get_id(), main);
        order.push_back("waited");
      }));
      order.push_back("returned");
      shell.exit(3);
    });
    return {};
  });
  other.join();
  EXPECT_EQ(status, 3);
  EXPECT_THAT(order, ElementsAre("inline", "posted", "waited", "returned"));
  EXPECT_EQ(shell.run_error(), "");
  // The loop has ended: nothing more is taken from other threads.
  EXPECT_EQ(shell.post_to_main([] {}).error(), "the event loop is not running");
  std::thread late([&] { EXPECT_EQ(shell.run_on_main_and_wait([] {}).error(), "the event loop is not running"); });
  late.join();
}

// Work posted from the main thread runs later, from the loop, never inside
// the caller: what it posts, waits for on the main thread and emits there
// all goes through, in turn.
TEST_F(Win32ShellTest, WorkPostedFromTheMainThreadThatPostsWaitsAndEmitsRunsInTurn) {
  Win32Shell shell(test_context("com.talvex.test.nested"), quiet());
  std::vector<std::string> order;
  const int status = shell.run([&]() -> Status {
    EXPECT_TRUE(shell.post_to_main([&] {
      order.push_back("outer");
      EXPECT_TRUE(shell.post_to_main([&] {
        order.push_back("inner");
        shell.exit(4);
      }));
      EXPECT_TRUE(shell.run_on_main_and_wait([&] { order.push_back("waited"); }));
      EXPECT_TRUE(shell.emit_all("reminder-shown", "null"));
      order.push_back("emitted");
    }));
    order.push_back("posted");
    return {};
  });
  EXPECT_EQ(status, 4);
  EXPECT_THAT(order, ElementsAre("posted", "outer", "waited", "emitted", "inner"));
}

TEST_F(Win32ShellTest, AFailedSetupEndsTheRunAtOnce) {
  Win32Shell shell(test_context("com.talvex.test.setup"), quiet());
  EXPECT_EQ(shell.run([] { return Status(fail("setup broke")); }), 1);
  EXPECT_EQ(shell.run_error(), "setup broke");
}

TEST_F(Win32ShellTest, ASecondInstanceIsRefused) {
  const std::string identifier = "com.talvex.test.instance";
  HANDLE other = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + to_wide(identifier)).c_str());
  ASSERT_NE(other, nullptr);
  {
    Win32Shell shell(test_context(identifier), quiet());
    bool set_up = false;
    EXPECT_EQ(shell.run([&]() -> Status {
      set_up = true;
      return {};
    }), 1);
    EXPECT_FALSE(set_up);
    EXPECT_EQ(shell.run_error(), "TalvexTest is already running");
    EXPECT_EQ(shell.fatal_box_text(), "TalvexTest is already running");
  }
  {
    // Its message box names the hotkey of the copy that runs, as the notice
    // says; standard error keeps the refusal.
    Win32Shell shell(test_context(identifier), quiet());
    shell.set_second_copy_notice([] { return std::string("Press Ctrl+Alt+A to open it."); });
    EXPECT_EQ(shell.run([] { return Status{}; }), 1);
    EXPECT_EQ(shell.run_error(), "TalvexTest is already running");
    EXPECT_EQ(shell.fatal_box_text(), "Press Ctrl+Alt+A to open it.");
  }
  ::CloseHandle(other);
  // Once the other instance has gone, this one runs; and it lets go of the
  // guard when its loop ends.
  for (int round = 0; round < 2; ++round) {
    Win32Shell shell(test_context(identifier), quiet());
    EXPECT_EQ(shell.run([&]() -> Status {
      shell.exit(0);
      return {};
    }), 0) << shell.run_error();
  }
}

TEST_F(Win32ShellTest, WithoutTheWebViewRuntimeTheRunEndsOnItsError) {
  Win32ShellOptions options = quiet();
  options.web_views = true;
  Win32Shell shell(test_context("com.talvex.test.webview"), options);
  bool set_up = false;
  EXPECT_EQ(shell.run([&]() -> Status {
    set_up = true;
    return {};
  }), 1);
  EXPECT_FALSE(set_up);
  EXPECT_EQ(shell.run_error(), WEBVIEW2_MISSING);
}

// ---- A second process ----

// A probe program beside this one, its standard streams on pipes.
class Probe {
 public:
  explicit Probe(const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr;
    ::CreatePipe(&child_in, &to_child_, &inherit, 0);
    ::CreatePipe(&from_child_, &child_out, &inherit, 0);
    ::SetHandleInformation(to_child_, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(from_child_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + program() + L"\" " + arguments;
    started_ = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                &process_) != FALSE;
    ::CloseHandle(child_in);
    ::CloseHandle(child_out);
  }
  ~Probe() {
    if (to_child_ != nullptr) ::CloseHandle(to_child_);
    if (started_) {
      ::WaitForSingleObject(process_.hProcess, INFINITE);
      ::CloseHandle(process_.hProcess);
      ::CloseHandle(process_.hThread);
    }
    ::CloseHandle(from_child_);
  }
  static std::wstring program() {
    std::wstring self = *running_program();
    return self.substr(0, self.find_last_of(L"\\/") + 1) + L"talvex_win32_probe.exe";
  }
  bool started() const { return started_; }
  std::string read_line() {
    std::string line;
    char c = 0;
    DWORD n = 0;
    while (::ReadFile(from_child_, &c, 1, &n, nullptr) && n == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    return line;
  }
  // Ends its standard input: the probe lets go and ends.
  void finish() {
    ::CloseHandle(to_child_);
    to_child_ = nullptr;
  }
  DWORD wait() {
    ::WaitForSingleObject(process_.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  HANDLE to_child_ = nullptr;
  HANDLE from_child_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST_F(Win32ShellTest, AHotkeyAnotherProcessHoldsIsRefusedAndOursIsPressed) {
  Probe holder(L"--hold-hotkey");
  ASSERT_TRUE(holder.started()) << os::windows_sys::last_error_reason();
  ASSERT_EQ(holder.read_line(), "held");

  Win32Shell shell(test_context("com.talvex.test.hotkeys"), quiet());
  std::vector<std::string> presses;
  // Should the press never come, the loop ends anyway and the test fails.
  std::mutex mu;
  std::condition_variable pressed;
  bool ended = false;
  shell.set_shortcut_handler([&](const Shortcut& shortcut, ShortcutState state) {
    presses.push_back(shortcut.key + (state == ShortcutState::pressed ? " pressed" : " released"));
    shell.exit(0);
  });
  std::thread watchdog([&] {
    std::unique_lock lock(mu);
    if (!pressed.wait_for(lock, std::chrono::seconds(60), [&] { return ended; })) shell.exit(2);
  });
  const Shortcut taken{CTRL | ALT, "KeyA"};
  const Shortcut ours{CTRL | SHIFT, "F7"};
  bool sent = false;
  const int status = shell.run([&]() -> Status {
    EXPECT_EQ(shell.register_shortcut(taken).error(), SHORTCUT_IN_USE);
    EXPECT_TRUE(shell.register_shortcut(ours));
    // Ours already: refused the same way.
    EXPECT_EQ(shell.register_shortcut(ours).error(), SHORTCUT_IN_USE);
    EXPECT_EQ(shell.register_shortcut({CTRL, "Fn"}).error(), "no virtual key for Fn");
    EXPECT_EQ(shell.unregister_shortcut({ALT, "KeyQ"}).error(), "shortcut not registered");
    INPUT keys[6] = {};
    const WORD sequence[] = {VK_CONTROL, VK_SHIFT, VK_F7};
    for (int i = 0; i < 3; ++i) {
      keys[i].type = INPUT_KEYBOARD;
      keys[i].ki.wVk = sequence[i];
      keys[5 - i].type = INPUT_KEYBOARD;
      keys[5 - i].ki.wVk = sequence[i];
      keys[5 - i].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    sent = ::SendInput(6, keys, sizeof(INPUT)) == 6;
    if (!sent) shell.exit(1);
    return {};
  });
  {
    std::lock_guard lock(mu);
    ended = true;
  }
  pressed.notify_all();
  watchdog.join();
  EXPECT_TRUE(sent) << os::windows_sys::last_error_reason();
  EXPECT_EQ(status, 0) << "the hotkey's press never came";
  // Windows reports presses only.
  EXPECT_THAT(presses, ElementsAre("F7 pressed"));
  holder.finish();
  EXPECT_EQ(holder.wait(), 0u);
}

TEST_F(Win32ShellTest, ARestartStartsTheProgramAnewOnceTheOldOneLetGo) {
  char folder[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, folder);
  const std::string file = std::string(folder) + "talvex-restart-probe.txt";
  std::remove(file.c_str());
  const std::string event_name = "TalvexRestartProbeDone";
  HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
  ASSERT_NE(done, nullptr);
  {
    Probe first(to_wide("--restart \"" + file + "\" " + event_name));
    ASSERT_TRUE(first.started()) << os::windows_sys::last_error_reason();
    first.finish();
    EXPECT_EQ(first.wait(), 0u);
  }
  // The new process is not ours to wait for: it says when it is done.
  ASSERT_EQ(::WaitForSingleObject(done, 120000), WAIT_OBJECT_0) << "the restarted probe never reported";
  ::CloseHandle(done);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "started registered\nrestarted registered\n");
}

// ---- Tray and balloon ----

std::vector<MenuEntry> tray_menu() {
  return {
      MenuItem{"status", "🔴 LLM disconnected", false, std::nullopt},
      MenuSeparator{},
      MenuItem{"suggest", "Suggest Reply", true, "Control+Alt+KeyA"},
      MenuItem{"reminders", "Reminders…", true, "Alt+KeyR"},
      MenuSeparator{},
      MenuItem{"model", "Model: R&D", true, std::nullopt},
      MenuItem{"settings", "Settings…", true, "CmdOrCtrl+,"},
      MenuAbout{},
      MenuSeparator{},
      MenuItem{"restart", "Restart", true, std::nullopt},
      MenuItem{"quit", "Quit Talvex", true, "CmdOrCtrl+Q"},
  };
}

TEST_F(Win32ShellTest, TheTrayIconItsTooltipAndItsMenu) {
  Win32Shell shell(test_context("com.talvex.test.tray"), quiet());
  const std::string longest = "Talvex — ⌘⇧⌥⌃NumpadMemorySubtract";
  shell.run([&]() -> Status {
    EXPECT_EQ(shell.set_tray_tooltip("x").error(), "no tray");
    Status created = shell.create_tray({test_icon(), longest, tray_menu(), nullptr, {}});
    EXPECT_TRUE(created) << created.error();
    EXPECT_TRUE(shell.tray_added());
    EXPECT_EQ(shell.tray_tooltip(), to_wide(longest));
    EXPECT_THAT(shell.tray_menu_lines(),
                ElementsAre("status: 🔴 LLM disconnected (disabled)", "---", "suggest: Suggest Reply\tCtrl+Alt+A",
                            "reminders: Reminders…\tAlt+R", "---", "model: Model: R&&D", "settings: Settings…\tCtrl+,",
                            "(about): About TalvexTest", "---", "restart: Restart", "quit: Quit Talvex\tCtrl+Q"));
    // The status task's updates: the item keeps its state, the tooltip follows.
    EXPECT_TRUE(shell.set_menu_item_text("status", "🟢 LLM connected"));
    EXPECT_TRUE(shell.set_menu_item_text("suggest", "Suggest"));
    EXPECT_EQ(shell.set_menu_item_text("nope", "x").error(), "menu item not found: nope");
    EXPECT_TRUE(shell.set_tray_tooltip("Talvex — 2 reminders"));
    EXPECT_EQ(shell.tray_tooltip(), L"Talvex — 2 reminders");
    const std::vector<std::string> lines = shell.tray_menu_lines();
    EXPECT_EQ(lines[0], "status: 🟢 LLM connected (disabled)");
    EXPECT_EQ(lines[2], "suggest: Suggest\tCtrl+Alt+A");
    // Explorer came back: the icon is added again.
    ::SendMessageW(shell.tray_window(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(shell.tray_added());
    EXPECT_EQ(shell.create_tray({test_icon(), "again", {}, nullptr, {}}).error(), "the tray exists already");
    shell.exit(0);
    return {};
  });
}

// A choice in the tray's menu reports its item's id: the keys go to the
// menu's own loop, from the bottom item up (separators are passed over).
// The About item is the menu's own and reports nothing.
TEST_F(Win32ShellTest, AChosenMenuItemReportsItsId) {
  Win32Shell shell(test_context("com.talvex.test.traychoice"), quiet());
  std::vector<std::string> chosen;
  shell.run([&]() -> Status {
    auto on_item = [&](const std::string& id) { chosen.push_back(id); };
    EXPECT_TRUE(shell.create_tray({test_icon(), "Talvex", tray_menu(), on_item, {}}));
    for (int ups : {1, 2, 3}) {
      for (int i = 0; i < ups; ++i) ::PostMessageW(shell.tray_window(), WM_KEYDOWN, VK_UP, 0);
      ::PostMessageW(shell.tray_window(), WM_KEYDOWN, VK_RETURN, 0);
      ::SendMessageW(shell.tray_window(), TRAY_CALLBACK_MESSAGE, MAKEWPARAM(10, 10), MAKELPARAM(WM_CONTEXTMENU, 1));
    }
    shell.exit(0);
    return {};
  });
  EXPECT_THAT(chosen, ElementsAre("quit", "restart"));
}

// The menu's popup window while it is open on that thread, else none.
HWND open_menu_window(DWORD thread) {
  HWND found = nullptr;
  ::EnumThreadWindows(
      thread,
      [](HWND hwnd, LPARAM data) -> BOOL {
        wchar_t name[16] = {};
        ::GetClassNameW(hwnd, name, 16);
        if (std::wstring_view(name) != L"#32768" || !::IsWindowVisible(hwnd)) return TRUE;
        *reinterpret_cast<HWND*>(data) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Whether typed keys reach the thread's open menu: the menu is shown and
// the thread has the foreground window (typed keys go to the foreground's
// queue, and another program on the desktop may have taken it).
bool menu_takes_keys(DWORD thread) {
  const HWND front = ::GetForegroundWindow();
  return open_menu_window(thread) != nullptr && front != nullptr &&
         ::GetWindowThreadProcessId(front, nullptr) == thread;
}

INPUT key_input(WORD vk, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = flags;
  return input;
}

using talvex::testing::eventually;

// While the menu is open, the keys of an item's accelerator, typed as the
// keyboard sends them, choose that item; a combination no item shows (or one
// with a Shift more) chooses nothing.
TEST_F(Win32ShellTest, AnAcceleratorTheMenuShowsChoosesItsItemWhileTheMenuIsOpen) {
  Win32Shell shell(test_context("com.talvex.test.traykeys"), quiet());
  struct Case {
    std::vector<WORD> keys;  // held in this order, let go in the other
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {{VK_CONTROL, 'Q'}, "quit"},
      {{VK_CONTROL, VK_OEM_COMMA}, "settings"},
      {{VK_CONTROL, 'W'}, std::nullopt},
      {{VK_CONTROL, VK_SHIFT, 'Q'}, std::nullopt},
  };
  std::vector<std::string> chosen, failures;
  shell.run([&]() -> Status {
    auto on_item = [&](const std::string& id) { chosen.push_back(id); };
    EXPECT_TRUE(shell.create_tray({test_icon(), "Talvex", tray_menu(), on_item, {}}));
    const DWORD ui = ::GetCurrentThreadId();
    for (const Case& c : cases) {
      const std::size_t before = chosen.size();
      // The menu's loop runs on this thread: the keys come from another
      // once the menu shows, and a menu left open is closed from there too.
      std::thread typist([&] {
        if (!eventually([&] { return menu_takes_keys(ui); })) {
          failures.push_back(open_menu_window(ui) == nullptr ? "the menu never opened"
                                                             : "the open menu never had the keyboard");
          if (HWND menu = open_menu_window(ui)) ::PostMessageW(menu, WM_CANCELMODE, 0, 0);
          return;
        }
        std::vector<INPUT> input;
        for (WORD vk : c.keys) input.push_back(key_input(vk, 0));
        for (auto vk = c.keys.rbegin(); vk != c.keys.rend(); ++vk) input.push_back(key_input(*vk, KEYEVENTF_KEYUP));
        // Where the keys choose nothing, Escape closes the menu after them.
        if (!c.chosen) {
          input.push_back(key_input(VK_ESCAPE, 0));
          input.push_back(key_input(VK_ESCAPE, KEYEVENTF_KEYUP));
        }
        if (::SendInput(UINT(input.size()), input.data(), sizeof(INPUT)) != input.size()) {
          failures.push_back("SendInput: " + os::windows_sys::last_error_reason());
        }
        if (!eventually([&] { return open_menu_window(ui) == nullptr; })) failures.push_back("the menu stayed open");
        if (HWND menu = open_menu_window(ui)) ::PostMessageW(menu, WM_CANCELMODE, 0, 0);
      });
      ::SendMessageW(shell.tray_window(), TRAY_CALLBACK_MESSAGE, MAKEWPARAM(10, 10), MAKELPARAM(WM_CONTEXTMENU, 1));
      typist.join();
      EXPECT_EQ(chosen.size() > before ? std::optional<std::string>(chosen.back()) : std::nullopt, c.chosen)
          << c.keys.back();
    }
    shell.exit(0);
    return {};
  });
  EXPECT_THAT(failures, ::testing::IsEmpty());
}

TEST_F(Win32ShellTest, AMenuWithAnAcceleratorItCannotShowIsRefused) {
  Win32Shell shell(test_context("com.talvex.test.traybad"), quiet());
  shell.run([&]() -> Status {
    EXPECT_EQ(shell.check_accelerator("Control+Nope").error(), "unknown key \"Nope\" in \"Control+Nope\"");
    EXPECT_TRUE(shell.check_accelerator("CmdOrCtrl+,"));
    const std::vector<MenuEntry> menu = {MenuItem{"a", "A", true, "Control+Nope"}};
    EXPECT_EQ(shell.create_tray({test_icon(), "t", menu, nullptr, {}}).error(), "unknown key \"Nope\" in \"Control+Nope\"");
    EXPECT_EQ(shell.create_tray({Image{2, 2, {1, 2, 3}}, "t", {}, nullptr, {}}).error(), "tray icon: not an RGBA image");
    shell.exit(0);
    return {};
  });
}

TEST_F(Win32ShellTest, WhereNoToastShowsABalloonDoesAndItsClickActivates) {
  Win32Shell shell(test_context("com.talvex.test.balloon"), quiet());
  const std::thread::id main = std::this_thread::get_id();
  std::vector<std::string> activations;
  shell.run([&]() -> Status {
    auto notification = [&] {
      return Notification{"Talvex", "2 reminders due", "View", "view", [&](const std::string& argument) {
                            EXPECT_EQ(std::this_thread::get_id(), main);
                            activations.push_back(argument);
                          }};
    };
    // Neither a toast nor a tray to show a balloon from: a failure, no crash.
    Status neither = shell.show_notification(notification());
    EXPECT_FALSE(neither);
    EXPECT_THAT(neither.error(), ::testing::HasSubstr("tray balloon: no tray icon to show a balloon from"));
    EXPECT_TRUE(shell.create_tray({test_icon(), "Talvex", {}, nullptr, {}}));
    Status shown = shell.show_notification(notification());
    EXPECT_TRUE(shown) << shown.error();
    EXPECT_EQ(shell.balloon_title(), L"Talvex");
    EXPECT_EQ(shell.balloon_text(), L"2 reminders due");
    ::SendMessageW(shell.tray_window(), TRAY_CALLBACK_MESSAGE, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1));
    // One answer per balloon.
    ::SendMessageW(shell.tray_window(), TRAY_CALLBACK_MESSAGE, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1));
    EXPECT_TRUE(shell.show_notification(notification()));
    ::SendMessageW(shell.tray_window(), TRAY_CALLBACK_MESSAGE, 0, MAKELPARAM(NIN_BALLOONTIMEOUT, 1));
    shell.exit(0);
    return {};
  });
  EXPECT_THAT(activations, ElementsAre("view", std::string(NOTIFICATION_CLOSED)));
}

// ---- Start at login ----

std::optional<std::wstring> run_value(const std::wstring& name) {
  wchar_t data[1024] = {};
  DWORD size = sizeof data;
  if (::RegGetValueW(HKEY_CURRENT_USER, RUN_KEY.data(), name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(data);
}

TEST(Win32AutostartTest, TheRunValueIsWrittenReadAndRemoved) {
  AppContext context = test_context("com.talvex.test.autostart");
  context.product_name = "TalvexAutostartTest";
  Win32Shell shell(context, quiet());
  const std::wstring name = L"TalvexAutostartTest";
  ASSERT_TRUE(shell.disable_autostart());
  EXPECT_EQ(ok(shell.is_autostart_enabled()), false);
  ASSERT_TRUE(shell.enable_autostart());
  EXPECT_EQ(run_value(name), L"\"" + *running_program() + L"\"");
  EXPECT_EQ(ok(shell.is_autostart_enabled()), true);
  // A value left by a copy elsewhere is not this program's registration.
  ASSERT_TRUE(write_run_value(name, L"\"C:\\elsewhere\\talvex.exe\""));
  EXPECT_EQ(ok(shell.is_autostart_enabled()), false);
  ASSERT_TRUE(shell.enable_autostart());
  EXPECT_EQ(ok(shell.is_autostart_enabled()), true);
  ASSERT_TRUE(shell.disable_autostart());
  EXPECT_EQ(run_value(name), std::nullopt);
  EXPECT_EQ(ok(shell.is_autostart_enabled()), false);
  // Gone already: still a success.
  EXPECT_TRUE(shell.disable_autostart());
}

// ---- Windows and screen ----

TEST_F(Win32ShellTest, WindowsByLabelAreCreatedHiddenAndACloseOnlyHides) {
  Win32Shell shell(test_context("com.talvex.test.windows"), quiet());
  std::vector<std::string> closed;
  shell.set_close_handler([&](const std::string& label) { closed.push_back(label); });
  shell.run([&]() -> Status {
    EXPECT_TRUE(shell.has_window("main"));
    EXPECT_FALSE(shell.has_window("nope"));
    EXPECT_EQ(ok(shell.is_visible("main")), false);
    EXPECT_EQ(ok(shell.is_visible("settings")), false);
    EXPECT_EQ(shell.show("nope").error(), "window not found: nope");
    // The frameless popup: no caption, not on the taskbar.
    const LONG_PTR style = ::GetWindowLongPtrW(shell.window("main"), GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_TRUE(::GetWindowLongPtrW(shell.window("main"), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    RECT client{};
    ::GetClientRect(shell.window("main"), &client);
    const double scale = [&] {
      Result<std::vector<Monitor>> monitors = shell.monitors();
      return monitors && !monitors->empty() ? (*monitors)[0].scale_factor : 1.0;
    }();
    EXPECT_EQ(client.right, LONG(400 * scale + 0.5));
    EXPECT_EQ(client.bottom, LONG(300 * scale + 0.5));

    // Centred on the primary monitor's work area.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT settings{};
    ::GetWindowRect(shell.window("settings"), &settings);
    EXPECT_LE(std::abs((settings.left + settings.right) - (monitor.rcWork.left + monitor.rcWork.right)), 1);
    EXPECT_LE(std::abs((settings.top + settings.bottom) - (monitor.rcWork.top + monitor.rcWork.bottom)), 1);
    EXPECT_TRUE(::GetWindowLongPtrW(shell.window("settings"), GWL_STYLE) & WS_CAPTION);

    EXPECT_TRUE(shell.show("main"));
    EXPECT_EQ(ok(shell.is_visible("main")), true);
    EXPECT_TRUE(shell.set_position("main", {37, 41}));
    RECT outer{};
    ::GetWindowRect(shell.window("main"), &outer);
    EXPECT_EQ(outer.left, 37);
    EXPECT_EQ(outer.top, 41);
    ::SendMessageW(shell.window("main"), WM_CLOSE, 0, 0);
    EXPECT_EQ(ok(shell.is_visible("main")), false);
    EXPECT_TRUE(::IsWindow(shell.window("main")));
    EXPECT_TRUE(shell.show("settings"));
    EXPECT_TRUE(shell.hide("settings"));
    EXPECT_EQ(ok(shell.is_visible("settings")), false);
    shell.exit(0);
    return {};
  });
  EXPECT_THAT(closed, ElementsAre("main"));
}

// The program's four windows as its context defines them: each created
// hidden, its inner size the logical size at the monitor's scale, its frame,
// taskbar button and transparency as the definition says.
TEST_F(Win32ShellTest, EachWindowIsCreatedAsItsDefinitionSays) {
  AppContext context = test_context("com.talvex.test.window_table");
  context.windows = {
      {"main", "Talvex", 640, 620, false, true, false, true, true},
      {"settings", "Talvex Settings", 620, 620, true, false, true, false, false},
      {"reminder", "Talvex Reminders", 420, 560, true, false, true, false, false},
      {"logs", "Talvex Logs", 700, 560, true, false, true, false, false},
  };
  Win32Shell shell(context, quiet());
  shell.run([&]() -> Status {
    const double scale = [&] {
      Result<std::vector<Monitor>> monitors = shell.monitors();
      return monitors && !monitors->empty() ? (*monitors)[0].scale_factor : 1.0;
    }();
    for (const WindowDefinition& def : context.windows) {
      HWND hwnd = shell.window(def.label);
      EXPECT_NE(hwnd, nullptr) << def.label;
      if (hwnd == nullptr) continue;
      const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
      const LONG_PTR ex_style = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
      EXPECT_FALSE(style & WS_VISIBLE) << def.label;
      EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, def.decorations) << def.label;
      EXPECT_EQ((style & WS_THICKFRAME) != 0, def.resizable) << def.label;
      EXPECT_EQ((ex_style & WS_EX_TOOLWINDOW) != 0, def.skip_taskbar) << def.label;
      EXPECT_EQ((ex_style & WS_EX_NOREDIRECTIONBITMAP) != 0, def.transparent) << def.label;
      // Every window has a shadow: the framed ones from their frame, the
      // frameless popup from its class.
      if (!def.decorations) {
        EXPECT_NE(::GetClassLongPtrW(hwnd, GCL_STYLE) & CS_DROPSHADOW, 0u) << def.label;
      }
      if (def.decorations) {
        EXPECT_TRUE(style & WS_MINIMIZEBOX) << def.label;
        EXPECT_TRUE(style & WS_MAXIMIZEBOX) << def.label;
        EXPECT_TRUE(style & WS_SYSMENU) << def.label;
      }
      wchar_t title[64] = {};
      ::GetWindowTextW(hwnd, title, 64);
      EXPECT_EQ(std::wstring(title), to_wide(def.title)) << def.label;
      RECT client{};
      ::GetClientRect(hwnd, &client);
      EXPECT_EQ(client.right, LONG(def.width * scale + 0.5)) << def.label;
      EXPECT_EQ(client.bottom, LONG(def.height * scale + 0.5)) << def.label;
    }
    shell.exit(0);
    return {};
  });
}

TEST_F(Win32ShellTest, TheScreenInPhysicalPixels) {
  Win32Shell shell(test_context("com.talvex.test.screen"), quiet());
  shell.run([&]() -> Status {
    Result<std::vector<Monitor>> monitors = shell.monitors();
    EXPECT_TRUE(monitors && !monitors->empty()) << (monitors ? "none" : monitors.error());
    if (!monitors || monitors->empty()) {
      shell.exit(1);
      return {};
    }
    // The Xvfb screen of the test run.
    EXPECT_EQ((*monitors)[0].x, 0);
    EXPECT_EQ((*monitors)[0].y, 0);
    EXPECT_GT((*monitors)[0].width, 0u);
    EXPECT_GE((*monitors)[0].scale_factor, 1.0);
    ::SetCursorPos(123, 234);
    Result<CursorPosition> cursor = shell.cursor_position();
    EXPECT_TRUE(cursor && *cursor == (CursorPosition{123, 234})) << (cursor ? "elsewhere" : cursor.error());
    shell.exit(0);
    return {};
  });
}

TEST_F(Win32ShellTest, TheOpenerRefusesOtherSchemes) {
  Win32Shell shell(test_context("com.talvex.test.opener"), quiet());
  for (std::string_view url : {"file:///C:/Windows/win.ini", "javascript:alert(1)", "HTTP://x.test", "ms-settings:"}) {
    EXPECT_EQ(shell.open_url(url).error(), "url not allowed: " + std::string(url));
  }
  EXPECT_TRUE(shell.opened_urls().empty());
}

// ---- Pages' messages ----

TEST_F(Win32ShellTest, PageMessagesAreDispatchedByTheirWindowsGrants) {
  Win32Shell shell(test_context("com.talvex.test.pages"), quiet());
  std::vector<std::string> calls;
  std::vector<std::string> page_events;
  shell.set_command_handler([&](CommandCall call) {
    calls.push_back(call.name + " " + call.args + " from " + call.label + " at " + call.origin);
    if (call.name != "load_config") return false;
    call.responder.resolve(R"({"ok":1})");
    return true;
  });
  shell.set_page_event_handler([&](const PageEvent& e) { page_events.push_back(e.from_label + ":" + e.event); });
  std::vector<std::string> main_sent;
  std::vector<std::string> settings_sent;
  shell.run([&]() -> Status {
    // An event sent before the pages are ready waits for them.
    EXPECT_TRUE(shell.emit_all("reminder-notify", R"({"count":1})"));
    (void)shell.post_to_main([&] {
      shell.receive_page_message("main", R"({"op":"listen","id":1,"event":"reminder-notify","here":false})");
      shell.receive_page_message("settings", R"({"op":"listen","id":1,"event":"config-changed","here":true})");
      shell.receive_page_message("main", R"({"op":"ready"})");
      shell.receive_page_message("settings", R"({"op":"ready"})");
      shell.receive_page_message("main", R"({"op":"invoke","id":2,"command":"load_config","args":""})");
      shell.receive_page_message("main", R"({"op":"invoke","id":3,"command":"nope","args":"{}"})");
      shell.receive_page_message("settings", R"({"op":"emit","id":2,"event":"config-changed","payload":"null"})");
      shell.receive_page_message("main", R"({"op":"emit","id":4,"event":"config-changed"})");
      shell.receive_page_message("settings", R"({"op":"hide","id":3})");
      shell.receive_page_message("main", R"({"op":"warp","id":5})");
      shell.receive_page_message("main", "not json");
      (void)shell.post_to_main([&] {
        main_sent = shell.sent_scripts("main");
        settings_sent = shell.sent_scripts("settings");
        shell.exit(0);
      });
    });
    return {};
  });
  EXPECT_THAT(calls, ElementsAre("load_config {} from main at http://talvex.localhost",
                                 "nope {} from main at http://talvex.localhost"));
  EXPECT_THAT(page_events, ElementsAre("main:config-changed"));
  EXPECT_THAT(main_sent,
              // A command's answer, or its rejection, is posted: it comes after the shell's own.
              ElementsAre(reply_script(1, true, "1"), event_script(1, R"({"count":1})"), reply_script(4, true, "null"),
                          reply_script(5, false, R"("unknown operation warp")"), reply_script(2, true, R"({"ok":1})"),
                          reply_script(3, false, command_not_found("nope"))));
  EXPECT_THAT(settings_sent,
              ElementsAre(reply_script(1, true, "2"),
                          reply_script(2, false, R"("event:emit not allowed in window settings")"),
                          event_script(2, "null"),
                          reply_script(3, false, R"("window:hide not allowed in window settings")")));
}

}  // namespace
}  // namespace talvex::platform::windows
