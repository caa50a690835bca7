#pragma once
// Kills a writer in the middle of its saves, over and over, and looks at
// what it leaves: the target must hold one whole version, and beside it only
// the names the writer may leave. A child process saves two versions in
// turn; the parent lets it begin a random number of saves, waits a random
// moment more, and kills it with SIGKILL.

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>

namespace talvex::testing {

struct KilledSaves {
  int old_seen = 0;  // rounds that left the old version
  int new_seen = 0;  // rounds that left the new one
  std::string problem;  // the first round that left anything else; empty if none
};

struct KilledSaveSetup {
  std::filesystem::path file;
  std::string old_form;
  std::string new_form;
  // Names that may lie beside the file afterwards (its own name included).
  std::set<std::string> allowed;
  // Other names that may lie there (none when empty).
  std::function<bool(const std::string& name)> also_allowed = {};
  // Saves the new version when `fresh`, else the old; false on failure.
  std::function<bool(bool fresh)> save;
};

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The harness forks; Windows has no fork.
inline constexpr bool killed_saves_available() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

#ifndef _WIN32
inline KilledSaves kill_during_saves(const KilledSaveSetup& setup, int rounds,
                                     unsigned seed = 20240310) {
  std::mt19937 random(seed);
  KilledSaves out;
  for (int round = 0; round < rounds && out.problem.empty(); ++round) {
    int ready[2];
    if (::pipe(ready) != 0) return {out.old_seen, out.new_seen, "pipe failed"};
    pid_t child = ::fork();
    if (child < 0) return {out.old_seen, out.new_seen, "fork failed"};
    if (child == 0) {
      ::close(ready[0]);
      for (bool fresh = true;; fresh = !fresh) {
        if (::write(ready[1], "s", 1) != 1) ::_exit(2);
        if (!setup.save(fresh)) ::_exit(3);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    bool child_alive = true;
    for (int starts = std::uniform_int_distribution<int>(1, 3)(random); starts > 0; --starts) {
      if (::read(ready[0], &byte, 1) != 1) child_alive = false;
    }
    // A random moment inside the save that has just begun (no clock: a spin).
    for (volatile int spin = std::uniform_int_distribution<int>(0, 200'000)(random); spin > 0;) {
      spin = spin - 1;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    if (!child_alive || !WIFSIGNALED(status)) {
      out.problem = "round " + std::to_string(round) + ": the writer stopped by itself";
      break;
    }

    const std::string now = file_bytes(setup.file);
    if (now == setup.old_form) {
      ++out.old_seen;
    } else if (now == setup.new_form) {
      ++out.new_seen;
    } else {
      out.problem = "round " + std::to_string(round) + ": a mixed or empty file";
    }
    for (const auto& entry : std::filesystem::directory_iterator(setup.file.parent_path())) {
      const std::string name = entry.path().filename().string();
      if (!setup.allowed.contains(name) && !(setup.also_allowed && setup.also_allowed(name))) {
        out.problem = "round " + std::to_string(round) + ": " + name + " was left";
      }
    }
  }
  return out;
}

#endif

}  // namespace talvex::testing
