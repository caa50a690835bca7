#include "os/process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <thread>

#include "os/linux/os_error.hpp"

extern char** environ;

namespace talvex::os {

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

bool process_running(std::uint64_t id) {
  // 0 and what does not fit a pid_t would name a group or every process.
  if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  if (::kill(static_cast<pid_t>(id), 0) == 0) return true;
  return errno == EPERM;
}

namespace {

Status spawn_detached(const std::string& program, const std::vector<std::string>& arguments, char* const* envp) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp);
  if (failed != 0) return fail(linux_sys::os_reason(failed));
  // Nobody waits for it; a reaper keeps it from lingering once it ends.
  std::thread([pid] { (void)waitpid(pid, nullptr, 0); }).detach();
  return {};
}

}  // namespace

Status start_detached(const std::string& program, const std::vector<std::string>& arguments) {
  return spawn_detached(program, arguments, environ);
}

Status start_detached(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  return spawn_detached(program, arguments, envp.data());
}

Result<std::string> system_program(std::string_view name) { return std::string(name); }

}  // namespace talvex::os
