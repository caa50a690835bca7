#pragma once
// The machine's processes as /proc lists them (Linux), for the tests and
// benchmarks that count them: the OS layer's own reader.

#include "os/linux/processes.hpp"

namespace talvex::testing {

using os::ProcessStat;
using os::process_stats;

}  // namespace talvex::testing
