// Streaming throughput and latency of the chat-completions client against the
// loopback script server, with the curl command-line tool (`curl -N`)
// reading the very same stream as the reference. The server writes every
// event with its own send and notes the moment; a piece's latency is the
// time from that write until the piece reaches our callback (for curl: until
// its line reaches this process through curl's standard output).
//
// Arg 0: the server writes as fast as it can (latency includes queueing).
// Arg N > 0: the server waits N microseconds between writes.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/script_server.hpp"
#include "ai/ai.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace talvex;
namespace step = talvex::testing::step;

constexpr std::size_t PIECES = 10'000;

const std::vector<ai::ChatMessage> MESSAGES = {{"user", "stream please"}};

std::string piece_text(std::size_t i) { return "piece " + std::to_string(i) + " "; }

// The stream of one run; `sent[i]` is written by the server just before the
// i-th event goes out.
talvex::testing::Script stream_script(std::vector<Clock::time_point>& sent,
                                      std::chrono::microseconds gap) {
  talvex::testing::Script script;
  script.reserve(PIECES * 3 + 2);
  script.push_back(step::send(talvex::testing::chunked_sse_head()));
  for (std::size_t i = 0; i < PIECES; ++i) {
    script.push_back(step::call([&sent, i, gap] {
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
      sent[i] = Clock::now();
    }));
    script.push_back(step::send(talvex::testing::chunk(talvex::testing::data_event(piece_text(i)))));
  }
  script.push_back(step::send(talvex::testing::chunk("data: [DONE]\n\n") + talvex::testing::LAST_CHUNK));
  return script;
}

struct RunStats {
  double pieces_per_second = 0;
  double p50_us = 0;
  double p99_us = 0;
  double max_us = 0;
};

RunStats stats_of(const std::vector<Clock::time_point>& sent,
                  const std::vector<Clock::time_point>& got, Clock::time_point start,
                  Clock::time_point end) {
  std::vector<double> latency;
  latency.reserve(got.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    latency.push_back(std::chrono::duration<double, std::micro>(got[i] - sent[i]).count());
  }
  std::sort(latency.begin(), latency.end());
  RunStats s;
  s.pieces_per_second = static_cast<double>(got.size()) /
                        std::chrono::duration<double>(end - start).count();
  if (!latency.empty()) {
    s.p50_us = latency[latency.size() / 2];
    s.p99_us = latency[latency.size() * 99 / 100];
    s.max_us = latency.back();
  }
  return s;
}

void report(benchmark::State& state, const std::vector<RunStats>& runs) {
  auto mean = [&](double RunStats::*field) {
    double sum = 0;
    for (const RunStats& r : runs) sum += r.*field;
    return runs.empty() ? 0 : sum / static_cast<double>(runs.size());
  };
  state.counters["pieces_per_s"] = mean(&RunStats::pieces_per_second);
  state.counters["latency_p50_us"] = mean(&RunStats::p50_us);
  state.counters["latency_p99_us"] = mean(&RunStats::p99_us);
  state.counters["latency_max_us"] = mean(&RunStats::max_us);
}

// Results per argument, for the ratio printed at the end.
std::vector<std::pair<long, RunStats>> client_results;
std::vector<std::pair<long, RunStats>> curl_results;

RunStats average(const std::vector<RunStats>& runs) {
  RunStats a;
  for (const RunStats& r : runs) {
    a.pieces_per_second += r.pieces_per_second / static_cast<double>(runs.size());
    a.p50_us += r.p50_us / static_cast<double>(runs.size());
    a.p99_us += r.p99_us / static_cast<double>(runs.size());
    a.max_us += r.max_us / static_cast<double>(runs.size());
  }
  return a;
}

void BM_Client(benchmark::State& state) {
  const std::chrono::microseconds gap(state.range(0));
  std::vector<RunStats> runs;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Clock::time_point> sent(PIECES);
    std::vector<Clock::time_point> got;
    got.reserve(PIECES);
    std::optional<talvex::testing::ScriptServer> server;
    server.emplace(stream_script(sent, gap), std::chrono::seconds(60));
    state.ResumeTiming();

    const Clock::time_point start = Clock::now();
    auto text = ai::stream_chat_completion(server->endpoint(), "m", MESSAGES, std::nullopt,
                                           std::nullopt,
                                           [&](const std::string&) { got.push_back(Clock::now()); });
    const Clock::time_point end = Clock::now();

    state.PauseTiming();
    server.reset();  // joins the server's threads, so `sent` is complete
    if (!text || got.size() != PIECES) {
      state.SkipWithError(text ? "pieces lost" : text.error().c_str());
      break;
    }
    runs.push_back(stats_of(sent, got, start, end));
    state.ResumeTiming();
  }
  report(state, runs);
  if (!runs.empty()) client_results.emplace_back(state.range(0), average(runs));
}

// Runs `curl -N` on the same request and timestamps every content line as
// it arrives on curl's standard output.
void BM_CurlCli(benchmark::State& state) {
  const std::chrono::microseconds gap(state.range(0));
  const std::string body = ai::write_chat_request(ai::ChatRequest{"m", MESSAGES, true, std::nullopt});
  std::vector<RunStats> runs;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Clock::time_point> sent(PIECES);
    std::vector<Clock::time_point> got;
    got.reserve(PIECES);
    std::optional<talvex::testing::ScriptServer> server;
    server.emplace(stream_script(sent, gap), std::chrono::seconds(60));
    const std::string url = ai::chat_completions_url(server->endpoint());
    std::vector<std::string> args = {"curl", "-N", "-s", "--noproxy", "*", "-H",
                                     "Content-Type: application/json", "--data-binary", body, url};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) {
      state.SkipWithError("pipe failed");
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    state.ResumeTiming();

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    ::close(out[1]);
    std::string pending;
    char buffer[1 << 16];
    while (spawned == 0) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      const Clock::time_point now = Clock::now();
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t from = 0;
      for (std::size_t lf; (lf = pending.find('\n', from)) != std::string::npos; from = lf + 1) {
        std::string_view line(pending.data() + from, lf - from);
        if (line.starts_with("data: {")) got.push_back(now);
      }
      pending.erase(0, from);
    }
    const Clock::time_point end = Clock::now();

    state.PauseTiming();
    ::close(out[0]);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) ::waitpid(pid, nullptr, 0);
    server.reset();
    if (spawned != 0 || got.size() != PIECES) {
      state.SkipWithError(spawned != 0 ? "curl could not be started" : "curl lost pieces");
      break;
    }
    runs.push_back(stats_of(sent, got, start, end));
    state.ResumeTiming();
  }
  report(state, runs);
  if (!runs.empty()) curl_results.emplace_back(state.range(0), average(runs));
}

BENCHMARK(BM_Client)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CurlCli)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void print_ratios() {
  std::printf("\nClient against curl -N, %zu pieces per stream:\n", PIECES);
  for (const auto& [arg, client] : client_results) {
    auto curl = std::find_if(curl_results.begin(), curl_results.end(),
                             [arg = arg](const auto& r) { return r.first == arg; });
    if (curl == curl_results.end()) continue;
    std::printf(
        "  gap %ld us: pieces/s ratio %.2f (client %.0f, curl %.0f); "
        "p50 latency ratio %.2f (client %.1f us, curl %.1f us); "
        "p99 latency ratio %.2f (client %.1f us, curl %.1f us)\n",
        arg, client.pieces_per_second / curl->second.pieces_per_second, client.pieces_per_second,
        curl->second.pieces_per_second, client.p50_us / curl->second.p50_us, client.p50_us,
        curl->second.p50_us, client.p99_us / curl->second.p99_us, client.p99_us,
        curl->second.p99_us);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_ratios();
  return 0;
}
