#pragma once
// The machine's processes as /proc lists them (Linux): each one's id, its
// name as the kernel keeps it (cut at 15 characters), its state letter ('Z'
// for one that ended and waits to be reaped) and its parent's id. The shell
// ends its own children with it; tests and benchmarks count processes.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvex::os {

struct ProcessStat {
  std::string pid;
  std::string name;
  char state = '?';
  std::string parent;
};

// One /proc/<pid>/stat line; none when it has not that form.
std::optional<ProcessStat> parse_process_stat(std::string_view pid, std::string_view line);
std::vector<ProcessStat> process_stats();

// Ends this process's children and reaps them: a polite signal first, then,
// for those still there after `grace`, one that cannot be refused. Once it
// returns no child of this process is left, running or as a zombie (one that
// another thread of ours reaped counts as gone).
void end_child_processes(std::chrono::milliseconds grace);

}  // namespace talvex::os
