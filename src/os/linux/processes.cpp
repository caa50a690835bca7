#include "os/linux/processes.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <thread>

namespace talvex::os {

std::optional<ProcessStat> parse_process_stat(std::string_view pid, std::string_view line) {
  // pid (name) state ppid ...: the name may hold blanks and brackets.
  const std::size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      close + 4 > line.size()) {
    return std::nullopt;
  }
  std::string_view rest = line.substr(close + 2);
  ProcessStat stat;
  stat.pid = std::string(pid);
  stat.name = std::string(line.substr(open + 1, close - open - 1));
  stat.state = rest[0];
  rest.remove_prefix(std::min(rest.size(), std::size_t{2}));
  stat.parent = std::string(rest.substr(0, rest.find(' ')));
  if (stat.parent.empty()) return std::nullopt;
  return stat;
}

std::vector<ProcessStat> process_stats() {
  std::vector<ProcessStat> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    if (std::optional<ProcessStat> stat = parse_process_stat(pid, line)) out.push_back(std::move(*stat));
  }
  return out;
}

namespace {

std::vector<pid_t> child_ids() {
  const std::string self = std::to_string(::getpid());
  std::vector<pid_t> out;
  for (const ProcessStat& process : process_stats()) {
    pid_t id = 0;
    if (process.parent != self) continue;
    if (std::from_chars(process.pid.data(), process.pid.data() + process.pid.size(), id).ec == std::errc()) {
      out.push_back(id);
    }
  }
  return out;
}

// True once the child is reaped, by this call or by someone else before it.
bool reaped(pid_t child, int options) {
  while (true) {
    const pid_t got = ::waitpid(child, nullptr, options);
    if (got == child) return true;
    if (got < 0 && errno == EINTR) continue;
    return got < 0;  // ECHILD: not (or no longer) ours to wait for
  }
}

}  // namespace

void end_child_processes(std::chrono::milliseconds grace) {
  std::vector<pid_t> left = child_ids();
  // Our children cannot be reaped by anyone outside this process, so their
  // ids stay theirs until we wait for them: the signals reach no stranger.
  for (pid_t child : left) ::kill(child, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + grace;
  while (!left.empty()) {
    std::erase_if(left, [](pid_t child) { return reaped(child, WNOHANG); });
    if (left.empty() || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (pid_t child : left) {
    ::kill(child, SIGKILL);
    (void)reaped(child, 0);
  }
}

}  // namespace talvex::os
