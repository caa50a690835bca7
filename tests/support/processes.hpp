#pragma once
// The machine's processes as /proc lists them (Linux): each one's id, its
// name as the kernel keeps it (cut at 15 characters) and its parent's id.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace talvex::testing {

struct ProcessStat {
  std::string pid;
  std::string name;
  std::string parent;
};

inline std::vector<ProcessStat> process_stats() {
  std::vector<ProcessStat> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // pid (name) state ppid ...: the name may hold blanks and brackets.
    const std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    out.push_back({std::move(pid), line.substr(open + 1, close - open - 1), std::move(parent)});
  }
  return out;
}

}  // namespace talvex::testing
