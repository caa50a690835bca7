// Streaming throughput and latency of the chat-completions client against the
// loopback script server, with the curl command-line tool (`curl -N`)
// reading the very same stream as the reference. Both sides are measured
// alike: from the moment the server writes its first byte until the last
// piece has been parsed, and both do the same work per event (UTF-8
// decoding, the line parser, the JSON reader of each "data:" line); curl's
// start-up, its connection and its request fall before the first byte.
// A piece's latency is the time from the server's write of its event until
// the piece is parsed.
//
// Each configuration runs warm-up rounds first, then alternates the two
// sides round by round; the ratio (client / curl, below 1: the client is
// faster) is taken per round and printed as a median with its spread.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/ai.hpp"
#include "base/unicode.hpp"
#include "bench_stats.hpp"
#include "support/script_server.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace talvex;
namespace step = talvex::testing::step;

constexpr int WARM_UP_ROUNDS = 3;
constexpr int ROUNDS = 20;

const std::vector<ai::ChatMessage> MESSAGES = {{"user", "stream please"}};

struct Config {
  std::size_t pieces;
  std::chrono::microseconds gap;  // the server's wait between two events
};

// What the server noted while it played one stream.
struct Timeline {
  explicit Timeline(std::size_t pieces) : sent(pieces) {}
  Clock::time_point first_byte;
  std::vector<Clock::time_point> sent;  // just before each event went out
};

std::string piece_text(std::size_t i) { return "piece " + std::to_string(i) + " "; }

talvex::testing::Script stream_script(Timeline& timeline, std::chrono::microseconds gap) {
  talvex::testing::Script script;
  script.reserve(timeline.sent.size() * 2 + 3);
  script.push_back(step::call([&timeline] { timeline.first_byte = Clock::now(); }));
  script.push_back(step::send(talvex::testing::chunked_sse_head()));
  for (std::size_t i = 0; i < timeline.sent.size(); ++i) {
    script.push_back(step::call([&timeline, i, gap] {
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
      timeline.sent[i] = Clock::now();
    }));
    script.push_back(
        step::send(talvex::testing::chunk(talvex::testing::data_event(piece_text(i)))));
  }
  script.push_back(
      step::send(talvex::testing::chunk("data: [DONE]\n\n") + talvex::testing::LAST_CHUNK));
  return script;
}

struct Round {
  double duration_ms = 0;  // first byte to last piece
  double latency_p50_us = 0;
};

std::optional<Round> round_of(const Timeline& timeline, const std::vector<Clock::time_point>& got) {
  if (got.size() != timeline.sent.size()) return std::nullopt;
  std::vector<double> latency;
  latency.reserve(got.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    latency.push_back(std::chrono::duration<double, std::micro>(got[i] - timeline.sent[i]).count());
  }
  return Round{std::chrono::duration<double, std::milli>(got.back() - timeline.first_byte).count(),
               talvex::bench::median(latency)};
}

std::optional<Round> client_round(const Config& config) {
  Timeline timeline(config.pieces);
  std::vector<Clock::time_point> got;
  got.reserve(config.pieces);
  {
    talvex::testing::ScriptServer server(stream_script(timeline, config.gap), std::chrono::seconds(60));
    auto text = ai::stream_chat_completion(
        {.endpoint = server.endpoint(),
         .model = "m",
         .messages = MESSAGES,
         .on_piece = [&](const std::string&) { got.push_back(Clock::now()); }});
    if (!text) {
      std::fprintf(stderr, "client: %s\n", text.error().c_str());
      return std::nullopt;
    }
  }  // the server's threads are joined: the timeline is complete
  return round_of(timeline, got);
}

// `curl -N` on the same request; its standard output goes through the same
// decoder and line parser as the client's network chunks.
std::optional<Round> curl_round(const Config& config) {
  Timeline timeline(config.pieces);
  std::vector<Clock::time_point> got;
  got.reserve(config.pieces);
  const std::string body =
      ai::write_chat_request(ai::ChatRequest{"m", MESSAGES, true, std::nullopt});
  bool started = false;
  {
    talvex::testing::ScriptServer server(stream_script(timeline, config.gap), std::chrono::seconds(60));
    const std::string url = ai::chat_completions_url(server.endpoint());
    std::vector<std::string> args = {"curl", "-N", "-s", "--noproxy", "*", "-H",
                                     "Content-Type: application/json", "--data-binary", body, url};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    started = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    unicode::Utf8StreamDecoder decoder;
    ai::SseLineBuffer lines;
    std::string full;
    char buffer[1 << 16];
    while (started) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      lines.text += decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      for (std::size_t k = ai::drain_sse_lines(lines, full).size(); k > 0; --k) {
        got.push_back(Clock::now());
      }
    }
    ::close(out[0]);
    if (started) ::waitpid(pid, nullptr, 0);
  }
  if (!started) {
    std::fprintf(stderr, "curl could not be started\n");
    return std::nullopt;
  }
  return round_of(timeline, got);
}

bool run(const Config& config) {
  for (int i = 0; i < WARM_UP_ROUNDS; ++i) {
    if (!client_round(config) || !curl_round(config)) return false;
  }
  std::vector<double> client_ms, curl_ms, duration_ratio, client_lat, curl_lat, latency_ratio;
  for (int i = 0; i < ROUNDS; ++i) {
    const std::optional<Round> client = client_round(config);
    const std::optional<Round> curl = curl_round(config);
    if (!client || !curl) {
      std::fprintf(stderr, "pieces lost\n");
      return false;
    }
    client_ms.push_back(client->duration_ms);
    curl_ms.push_back(curl->duration_ms);
    duration_ratio.push_back(client->duration_ms / curl->duration_ms);
    client_lat.push_back(client->latency_p50_us);
    curl_lat.push_back(curl->latency_p50_us);
    latency_ratio.push_back(client->latency_p50_us / curl->latency_p50_us);
  }
  std::printf("\n%zu pieces, server gap %lld us, %d rounds after %d warm-up rounds:\n",
              config.pieces, static_cast<long long>(config.gap.count()), ROUNDS, WARM_UP_ROUNDS);
  talvex::bench::print_spread("client, first byte to last piece", client_ms, " ms");
  talvex::bench::print_spread("curl -N, first byte to last piece", curl_ms, " ms");
  talvex::bench::print_spread("ratio client / curl -N (time)", duration_ratio, "", 2);
  talvex::bench::print_spread("client, piece latency p50", client_lat, " us");
  talvex::bench::print_spread("curl -N, piece latency p50", curl_lat, " us");
  talvex::bench::print_spread("ratio client / curl -N (latency p50)", latency_ratio, "", 2);
  return true;
}

}  // namespace

int main() {
  std::printf("Chat-completions client against curl -N on the same loopback stream\n");
  const Config configs[] = {
      {10'000, std::chrono::microseconds(0)},  // as fast as the server writes
      {2'000, std::chrono::microseconds(50)},  // paced, as a model writes
  };
  for (const Config& config : configs) {
    if (!run(config)) return 1;
  }
  return 0;
}
