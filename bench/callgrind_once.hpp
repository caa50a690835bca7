#pragma once
// Instructions of one run of a workload, counted by callgrind: a benchmark
// started with --callgrind under `valgrind --tool=callgrind` runs each
// workload once to warm up, then once between a reset of the counters and a
// dump named after the workload. scripts/bench-instructions reads the dumps.

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TALVEX_CALLGRIND_ZERO() CALLGRIND_ZERO_STATS
#define TALVEX_CALLGRIND_DUMP(name) CALLGRIND_DUMP_STATS_AT(name)
#else
#define TALVEX_CALLGRIND_ZERO() ((void)0)
#define TALVEX_CALLGRIND_DUMP(name) ((void)(name))
#endif

namespace talvex::bench {

struct Workload {
  std::string name;
  std::function<void()> run;
};

// Takes --callgrind out of the arguments; true when it was there.
inline bool take_callgrind_flag(int& argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--callgrind") != 0) continue;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    return true;
  }
  return false;
}

inline void run_under_callgrind(const std::vector<Workload>& workloads) {
  for (const Workload& w : workloads) {
    w.run();
    TALVEX_CALLGRIND_ZERO();
    w.run();
    TALVEX_CALLGRIND_DUMP(w.name.c_str());
  }
}

}  // namespace talvex::bench
