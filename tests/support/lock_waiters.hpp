#pragma once
// Tells, without timing anything, that a thread is blocked on the advisory
// lock of a file: the system lists each blocked lock request in /proc/locks
// ("1: -> FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF").

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace talvex::testing {

inline bool lock_waiters_visible() {
#ifdef _WIN32
  // Under Wine the Linux file can be opened, but Windows locks are not in it.
  return false;
#else
  return std::ifstream("/proc/locks").good();
#endif
}

inline bool has_lock_waiter(const std::filesystem::path& file) {
#ifdef _WIN32
  // No system list of blocked lock requests: lock_waiters_visible() is false.
  (void)file;
  return false;
#else
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  std::string inode = ":" + std::to_string(st.st_ino);
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string number, arrow, kind, word;
    words >> number >> arrow >> kind;
    if (arrow != "->" || kind != "FLOCK") continue;
    while (words >> word) {
      // maj:min:inode
      if (word.size() > inode.size() && word.ends_with(inode) &&
          word.find(':') != word.rfind(':')) {
        return true;
      }
    }
  }
  return false;
#endif
}

// Waits until a request is blocked on the lock of `file` (true) or `done`
// holds first (false: the waiter never waited).
inline bool wait_for_lock_waiter(const std::filesystem::path& file,
                                 const std::function<bool()>& done) {
  while (true) {
    if (has_lock_waiter(file)) return true;
    if (done()) return false;
    std::this_thread::yield();
  }
}

}  // namespace talvex::testing
