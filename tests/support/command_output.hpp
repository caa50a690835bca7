#pragma once
// What a shell command writes on its standard output, whole (POSIX).

#include <cstdio>
#include <string>

namespace talvex::testing {

inline std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

}  // namespace talvex::testing
