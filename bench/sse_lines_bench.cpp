// The line parser on a very long "data:" line that arrives in many network
// chunks: the search for its line feed resumes where the last one stopped,
// so the cost grows with the line's length, not with its square. Printed as
// the time for the whole line against the time for the same bytes fed in
// one chunk.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/ai.hpp"
#include "bench_stats.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace talvex;

constexpr int ROUNDS = 3;

// Feeds `line` in chunks of `chunk_size` bytes; answers the time in ms.
double drain_time(const std::string& line, std::size_t chunk_size, std::size_t& pieces) {
  ai::SseLineBuffer buffer;
  std::string full;
  pieces = 0;
  const Clock::time_point start = Clock::now();
  for (std::size_t at = 0; at < line.size(); at += chunk_size) {
    buffer.text.append(line, at, chunk_size);
    pieces += ai::drain_sse_lines(buffer, full).size();
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  std::printf("Line parser on one 50 MB line\n");
  const std::string content(std::size_t{50} << 20, 'x');
  struct Line {
    const char* name;
    std::string text;
  };
  // A comment line costs little beyond the search; a "data:" line adds its
  // JSON reading, which is the same whatever the chunks.
  const std::vector<Line> lines = {
      {"comment line", ": " + content + "\n"},
      {"data line", R"(data: {"choices":[{"delta":{"content":")" + content + "\"}}]}\n"},
  };
  for (const Line& line : lines) {
    const std::size_t expected = line.text.starts_with("data:") ? 1 : 0;
    for (std::size_t chunk_size : {std::size_t{16} << 10, line.text.size()}) {
      std::vector<double> times;
      std::size_t pieces = 0;
      for (int i = 0; i < ROUNDS; ++i) times.push_back(drain_time(line.text, chunk_size, pieces));
      if (pieces != expected) {
        std::fprintf(stderr, "the line gave %zu pieces\n", pieces);
        return 1;
      }
      std::printf("\n%s, %zu chunks of %zu KiB:\n", line.name,
                  (line.text.size() + chunk_size - 1) / chunk_size, chunk_size >> 10);
      talvex::bench::print_spread("whole line", times, " ms");
    }
  }
  return 0;
}
