#pragma once
// A home of its own for a program run in this process (the benchmarks'):
// a fresh folder whose configuration file holds `config_json`, with the XDG
// folders made and set in this process's environment. The caller removes it.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace talvex::testing {

inline std::filesystem::path make_program_home(std::string_view config_json) {
  char pattern[] = "/tmp/talvex-bench-XXXXXX";
  const std::filesystem::path home = mkdtemp(pattern);
  std::filesystem::create_directories(home / "config" / "com.talvex.app");
  std::ofstream(home / "config" / "com.talvex.app" / "config.json") << config_json;
  for (const char* folder : {"data", "cache", "state"}) std::filesystem::create_directories(home / folder);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  return home;
}

}  // namespace talvex::testing
