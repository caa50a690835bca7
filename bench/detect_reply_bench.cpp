// The detection reply reader on replies built to make it try many arrays:
// "[{}," repeated (every "[" could start an array of tasks) and prose full
// of "[{" before a broken array, beside the reference: one read of a valid
// array of tasks of the same size. The reads from later "[" are bounded, so
// each reply costs at most a few whole reads.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "bench_stats.hpp"
#include "reminders/action_detect.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace talvex;

constexpr int ROUNDS = 5;

double read_ms(const std::string& reply, std::size_t& tasks) {
  const Clock::time_point start = Clock::now();
  tasks = parse_detect_reply(reply, "", std::nullopt).size();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string repeated(std::string_view unit, std::size_t size, std::string_view end) {
  std::string out;
  while (out.size() < size) out += unit;
  out += end;
  return out;
}

}  // namespace

int main() {
  std::printf("Detection reply reader, %d rounds each\n", ROUNDS);
  const std::string task = R"({"task":"Send the slides","deadline":"5pm","from":"Anna"})";
  for (std::size_t size : {std::size_t{200'000}, std::size_t{4'000'000}}) {
    struct Reply {
      const char* name;
      std::string text;
    };
    const std::vector<Reply> replies = {
        {"reference: one valid array of tasks", "[" + repeated(task + ",", size, task) + "]"},
        {"\"[{},\" repeated", repeated("[{},", size, task + "]")},
        {"prose full of \"[{\", then a broken array", repeated("see [{ here ", size, "[" + task + ",]")},
    };
    std::printf("\nReplies of %zu bytes:\n", size);
    for (const Reply& reply : replies) {
      std::vector<double> times;
      std::size_t tasks = 0;
      for (int i = 0; i < ROUNDS; ++i) times.push_back(read_ms(reply.text, tasks));
      std::printf("  %s (%zu tasks):\n", reply.name, tasks);
      talvex::bench::print_spread("read", times, " ms");
    }
  }
  return 0;
}
