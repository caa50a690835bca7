// How soon a streamed completion ends once its generation goes stale while
// the server says nothing: the time from the bump of the generation counter
// until the call has returned. The bump wakes the HTTP loop at once (the
// 50 ms poll stays as the fallback), so the worst case should stay within
// the 5 ms goal whatever the phase of the bump against the loop's waits (the
// bumps are spread over one poll interval). The same while the server sends
// without a pause (a model thinking at full speed), for the bump and for the
// outside stop: both are looked at as each piece of data arrives, not only
// between the HTTP loop's batches, and the connection's receive queue is
// bounded, so that closing it frees little. The same while the reply text
// itself floods in (a model answering at full speed): its growth never
// copies it whole; the longest single reading step of such a reply, from
// its start to its limit, is measured by itself too (in the thread's own
// time), the median of the rounds' longest held to a tenth of the goal.
// Printed per situation: the median and the worst case against the goal;
// then, as the reference, the same wait with the bump seen only by the
// poll, as before.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "ai/ai.hpp"
#include "ai/http_client.hpp"
#include "bench_stats.hpp"
#include "support/script_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace talvex;
namespace step = talvex::testing::step;

constexpr int WARM_UP_ROUNDS = 2;
constexpr int ROUNDS = 25;
constexpr double GOAL_MS = 5;

struct Situation {
  const char* name;
  talvex::testing::Script script;
  bool piece_first;             // the bump comes once a piece has arrived
  bool by_stop_token = false;   // the outside stop instead of the bump
  // The bump comes once the reply text has grown to a size that varies from
  // round to round (up to near its 4 MiB limit), instead of at a time.
  bool at_reply_sizes = false;
};

// A one-shot latch between the call's thread and the bumping thread.
class Latch {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// One round: the time from the bump to the call's return, in ms. `phase`
// is the wait before the bump, or (`at_reply_sizes`) a step of the size of
// the reply text to wait for.
std::optional<double> stop_time(const Situation& situation, std::chrono::milliseconds phase) {
  // 256 KiB to 3.9 MiB of reply text, past every growth of the text.
  const std::size_t reply_size = 256 * 1024 + static_cast<std::size_t>(phase.count()) * 75 * 1024;
  std::size_t received = 0;
  Latch reply_grown;
  talvex::testing::ScriptServer server(situation.script, 30s);
  GenerationCounter counter;
  const std::uint64_t generation = counter.begin();
  std::stop_source stop;
  Latch first_piece;
  Clock::time_point returned;
  Result<std::string> result = fail("not run");
  std::thread call([&] {
    result = ai::stream_chat_completion(
        {.endpoint = server.endpoint(),
         .model = "m",
         .messages = {{"user", "hi"}},
         .cancellation = ai::Cancellation{&counter, generation},
         .on_piece =
             [&](const std::string& piece) {
               first_piece.open();
               received += piece.size();
               if (received >= reply_size) reply_grown.open();
             },
         .abort = ai::StreamAbort{stop.get_token(), std::nullopt}});
    returned = Clock::now();
  });
  if (situation.piece_first && !first_piece.wait(5s)) {
    call.join();
    return std::nullopt;
  }
  if (situation.at_reply_sizes) {
    if (!reply_grown.wait(20s)) {
      call.join();
      return std::nullopt;
    }
  } else {
    // Let the call settle into its wait, then bump at a varying phase.
    std::this_thread::sleep_for(20ms + phase);
  }
  const Clock::time_point bumped = Clock::now();
  if (situation.by_stop_token) {
    stop.request_stop();
  } else {
    counter.cancel();
  }
  call.join();
  const bool ended_as_asked =
      situation.by_stop_token ? !result && result.error() == ai::STREAM_STOPPED_ERROR : result.ok();
  if (!ended_as_asked) {
    std::fprintf(stderr, "%s: %s\n", situation.name, result ? "succeeded" : result.error().c_str());
    return std::nullopt;
  }
  return std::chrono::duration<double, std::milli>(returned - bumped).count();
}

// Stops at the first wake that finds the generation stale.
class StaleSink final : public http::ResponseSink {
 public:
  StaleSink(const GenerationCounter& counter, std::uint64_t generation)
      : counter_(counter), generation_(generation) {}
  http::Step on_head(int, std::string_view) override { return http::Step::Continue; }
  http::Step on_chunk(std::string_view) override { return http::Step::Continue; }
  http::Step on_wake(const http::Wake&) override {
    return counter_.is_stale(generation_) ? http::Step::Stop : http::Step::Continue;
  }

 private:
  const GenerationCounter& counter_;
  std::uint64_t generation_;
};

// The reference: the same wait before the answer head, with the exchange
// told of the bump only by its 50 ms poll (the counter not watched), as the
// loop was before.
std::optional<double> poll_only_stop_time(std::chrono::milliseconds phase) {
  talvex::testing::ScriptServer server({step::hold(20s)}, 30s);
  GenerationCounter counter;
  const std::uint64_t generation = counter.begin();
  StaleSink sink(counter, generation);
  Clock::time_point returned;
  http::Outcome outcome;
  std::thread call([&] {
    http::Request request;
    request.method = "POST";
    request.url = ai::chat_completions_url(server.endpoint());
    request.content_type = "application/json";
    request.body = "{}";
    outcome = http::exchange(request, sink);
    returned = Clock::now();
  });
  std::this_thread::sleep_for(20ms + phase);
  const Clock::time_point bumped = Clock::now();
  counter.cancel();
  call.join();
  if (outcome.ending != http::Ending::Stopped) return std::nullopt;
  return std::chrono::duration<double, std::milli>(returned - bumped).count();
}

talvex::testing::Script trickled_head() {
  talvex::testing::Script script{step::send("HTTP/1.1 200 OK\r\n")};
  for (int i = 0; i < 1000; ++i) {
    script.push_back(step::send("X-Trickle: " + std::to_string(i) + "\r\n"));
    script.push_back(step::hold(10ms));
  }
  return script;
}

// A thinking model at full speed: its thoughts never grow the reply, so the
// data flows until the call ends.
talvex::testing::Script flowing_thoughts() {
  std::string events;
  for (int i = 0; i < 64; ++i) {
    events += R"(data: {"choices":[{"index":0,"delta":{"content":"","reasoning":" and so on"},"finish_reason":null}]})"
              "\n\n";
  }
  return {step::send(talvex::testing::sse_head()), step::flood(events, 20s)};
}

// A model writing its reply at full speed, a few characters per event as
// the servers send them: the reply text grows until the call ends (the bump
// or the stop comes at sizes up to near its 4 MiB limit), so every step of
// its growth must stay short.
talvex::testing::Script flowing_reply() {
  std::string events;
  for (int i = 0; i < 64; ++i) {
    events += R"(data: {"id":"chatcmpl-245","object":"chat.completion.chunk","created":1759000000,"model":"qwen3:8b",)"
              R"("choices":[{"index":0,"delta":{"content":" and so on"},"finish_reason":null}]})"
              "\n\n";
  }
  return {step::send(talvex::testing::sse_head()), step::flood(events, 20s)};
}

// The time this thread has run, its time in the kernel (page faults)
// included: what a step costs, whatever else the machine runs meanwhile.
double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The longest single reading step (one network chunk through the event
// stream) of a reply that floods in up to its 4 MiB limit, in ms of the
// thread's own time: every step is what a stop may have to wait for.
double longest_reading_step() {
  std::string events;
  while (events.size() < 16 * 1024) {
    events += R"(data: {"id":"chatcmpl-245","object":"chat.completion.chunk","created":1759000000,"model":"qwen3:8b",)"
              R"("choices":[{"index":0,"delta":{"content":" and so on, and so forth"},"finish_reason":null}]})"
              "\n\n";
  }
  ai::EventStream stream;
  double longest = 0;
  while (true) {
    const double start = thread_ms();
    const Status fed = stream.feed(events);
    longest = std::max(longest, thread_ms() - start);
    if (!fed) return longest;
  }
}

}  // namespace

int main() {
  const std::vector<Situation> situations = {
      {"silent after the first piece",
       {step::send(talvex::testing::sse_head() + talvex::testing::data_event("a")), step::hold(20s)},
       true},
      {"silent before the answer head", {step::hold(20s)}, false},
      {"head lines trickled every 10 ms", trickled_head(), false},
      {"data flowing without a pause", flowing_thoughts(), false},
      {"data flowing without a pause, the outside stop", flowing_thoughts(), false, true},
      {"reply text flowing without a pause", flowing_reply(), true, false, true},
      {"reply text flowing without a pause, the outside stop", flowing_reply(), true, true, true},
  };
  std::printf("Time from the generation bump (or the stop) to the call's return (goal: worst <= %.0f ms)\n", GOAL_MS);
  bool within = true;
  for (const Situation& situation : situations) {
    std::vector<double> times;
    for (int i = -WARM_UP_ROUNDS; i < ROUNDS; ++i) {
      // Phases 0, 7, 14, ... 49 ms: across one wake interval of the loop.
      const auto phase = std::chrono::milliseconds(((i + WARM_UP_ROUNDS) * 7) % 50);
      const std::optional<double> ms = stop_time(situation, phase);
      if (!ms) return 1;
      if (i >= 0) times.push_back(*ms);
    }
    std::printf("\n%s:\n", situation.name);
    talvex::bench::print_spread("stop time", times, " ms");
    const double worst = talvex::bench::quantile(times, 1.0);
    std::printf("  median %.2f ms, worst %.2f ms against the %.0f ms goal: %s\n", talvex::bench::median(times),
                worst, GOAL_MS, worst <= GOAL_MS ? "within" : "OVER");
    within = within && worst <= GOAL_MS;
  }
  std::vector<double> steps;
  for (int i = -WARM_UP_ROUNDS; i < ROUNDS; ++i) {
    const double ms = longest_reading_step();
    if (i >= 0) steps.push_back(ms);
  }
  std::printf("\nthe longest reading step of a reply flooding in up to its 4 MiB limit (16 KiB chunks, thread time):\n");
  talvex::bench::print_spread("longest step", steps, " ms", 2);
  // A step that costs more every time (a growth of the text) is in every
  // round's longest, so the median of those shows it; a round's own worst
  // is at a random step, where the machine itself paused the thread.
  const double step_median = talvex::bench::median(steps);
  std::printf("  median %.2f ms (worst %.2f ms) against a tenth of the goal (%.1f ms): %s\n", step_median,
              talvex::bench::quantile(steps, 1.0), GOAL_MS / 10, step_median <= GOAL_MS / 10 ? "within" : "OVER");
  within = within && step_median <= GOAL_MS / 10;

  std::vector<double> reference;
  for (int i = -WARM_UP_ROUNDS; i < ROUNDS; ++i) {
    const std::optional<double> ms =
        poll_only_stop_time(std::chrono::milliseconds(((i + WARM_UP_ROUNDS) * 7) % 50));
    if (!ms) return 1;
    if (i >= 0) reference.push_back(*ms);
  }
  std::printf("\nreference, silent before the answer head, the bump seen only by the 50 ms poll:\n");
  talvex::bench::print_spread("stop time", reference, " ms");
  std::printf("  median %.2f ms, worst %.2f ms\n", talvex::bench::median(reference),
              talvex::bench::quantile(reference, 1.0));
  return within ? 0 : 2;
}
