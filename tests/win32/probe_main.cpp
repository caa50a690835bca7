// A second program for the Win32 shell's tests: another process on the same
// desktop and session.
//   --hold-hotkey        holds Ctrl+Alt+A, prints "held" (or the refusal),
//                        and keeps it until its standard input ends
//   --restart FILE EVENT a shell that holds Ctrl+Shift+F8 and restarts once;
//                        the new process claims the hotkey and the instance
//                        again, appends its outcome to FILE and sets the
//                        named event EVENT
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/windows/shell/win32_shell.hpp"
#include "os/windows/os_error.hpp"

namespace {

using namespace talvex;

int hold_hotkey() {
  if (!::RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'A')) {
    std::printf("refused: %s\n", os::windows_sys::last_error_reason().c_str());
    std::fflush(stdout);
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char buffer[64];
  DWORD n = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) {
  }
  ::UnregisterHotKey(nullptr, 1);
  return 0;
}

int restart(const char* file, const char* event) {
  const bool again = ::GetEnvironmentVariableW(L"TALVEX_PROBE_RESTARTED", nullptr, 0) > 0;
  ::SetEnvironmentVariableW(L"TALVEX_PROBE_RESTARTED", L"1");
  platform::AppContext context;
  context.product_name = "TalvexProbe";
  context.identifier = "com.talvex.probe.restart";
  context.windows = {{"main", "Probe", 200, 100}};
  platform::windows::Win32ShellOptions options;
  options.web_views = false;
  options.error_message_box = false;
  platform::windows::Win32Shell shell(context, options);
  std::string outcome = "not run";
  const int status = shell.run([&]() -> Status {
    const platform::Shortcut hotkey{static_cast<unsigned>(platform::Modifier::control) |
                                        static_cast<unsigned>(platform::Modifier::shift),
                                    "F8"};
    Status s = shell.register_shortcut(hotkey);
    outcome = std::string(again ? "restarted " : "started ") + (s ? "registered" : s.error());
    if (again) shell.exit(0);
    else shell.restart();
    return {};
  });
  if (!shell.run_error().empty()) outcome = (again ? "restarted " : "started ") + shell.run_error();
  std::ofstream(file, std::ios::app) << outcome << "\n";
  if (again || status != 0) {
    if (HANDLE done = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, event)) {
      ::SetEvent(done);
      ::CloseHandle(done);
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--hold-hotkey") == 0) return hold_hotkey();
  if (argc > 3 && std::strcmp(argv[1], "--restart") == 0) return restart(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s --hold-hotkey | --restart FILE EVENT\n", argv[0]);
  return 2;
}
