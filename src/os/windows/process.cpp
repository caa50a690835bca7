#include "os/process.hpp"

#include <windows.h>

#include "os/windows/os_error.hpp"

namespace talvex::os {

std::uint64_t current_process_id() { return ::GetCurrentProcessId(); }

bool process_running(std::uint64_t id) {
  if (id > MAXDWORD) return false;
  HANDLE process =
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  // Another user's process may be there without our leave to look.
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

namespace {

// One argument as the C runtime splits a command line again: quoted when it
// holds blanks or quotes, backslashes before a quote doubled.
std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

Status start_detached(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring command = quoted(windows_sys::to_wide(program));
  for (const std::string& argument : arguments) command += L" " + quoted(windows_sys::to_wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
    return fail(windows_sys::last_error_reason());
  }
  // Nobody waits for it: the handles go at once.
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return {};
}

Result<std::string> system_program(std::string_view name) {
  // The shared Windows folder: GetWindowsDirectoryW may name a user's own
  // on a terminal server.
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = ::GetSystemWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0) return fail(windows_sys::last_error_reason());
    if (length < folder.size()) {
      folder.resize(length);
      break;
    }
    folder.resize(length);
  }
  if (folder.back() != L'\\') folder += L'\\';
  return windows_sys::from_wide(folder) + std::string(name) + ".exe";
}

}  // namespace talvex::os
