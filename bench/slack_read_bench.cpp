// The Slack read side. Parsing: a 300-message snapshot into messages (the
// whole of a plain read's work after the snapshot; it should stay well under
// 1 ms). The full-thread reader: a 1,000-reply thread on the in-memory
// desktop, scrolled to completion; on Windows every desktop call crosses
// into Slack's process and the waits are real, so the figures that matter
// are desktop calls per collected message and virtual time spent waiting,
// beside the passes taken.
//
// The parses print their allocations (counted) beside their time; their
// instructions come from `scripts/bench-instructions` (callgrind). The goal
// for the whole read after the snapshot (own name, messages, reply total):
// under 1 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "callgrind_once.hpp"
#include "channels/slack/slack_parse.hpp"
#include "channels/slack/slack_thread_full_win.hpp"
#include "channels/slack/slack_thread_scene.hpp"
#include "counting_allocator.hpp"
#include "platform/fake/clock.hpp"
#include "platform/fake/desktop.hpp"

namespace {

using namespace talvex;
using namespace talvex::slack_test;

// A channel view with 300 rows (a named sender every third row, three body
// texts and an action bar each) and a thread pane.
UiaNode snapshot_of_300() {
  std::vector<UiaNode> rows;
  for (std::size_t i = 0; i < 300; ++i) {
    UiaNode r = row(channel_id(i), i % 3 == 0 ? "Lan Tran" : "", "10:42 AM",
                    {"first line of message " + std::to_string(i), "second line", "third"});
    r.children.push_back(with_class(node("Group", "", {node("Text", "Reply in thread")}),
                                    "c-message_actions__container"));
    rows.push_back(std::move(r));
  }
  UiaNode thread = list({row(thread_id(0), "Minh", "9:00 AM", {"parent"})}, "12 replies");
  return node("Window", "general - Acme - Slack",
              {node("Group", "", {list(std::move(rows))}), node("Group", "", {thread})});
}

// What a plain read does with the snapshot, in its order: the own name,
// the messages, the reply total.
std::size_t read_after_snapshot(const UiaNode& root) {
  benchmark::DoNotOptimize(find_slack_self_name(root, "you"));
  SlackListPick pick = select_and_parse_slack_list(root, "channel");
  benchmark::DoNotOptimize(slack_thread_reply_total(root));
  benchmark::DoNotOptimize(pick);
  return pick.messages.size();
}

void BM_ParseSlackSnapshot300(benchmark::State& state) {
  const UiaNode root = snapshot_of_300();
  std::size_t messages = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = bench::allocations();
    SlackListPick pick = select_and_parse_slack_list(root, "channel");
    allocations = bench::allocations() - before;
    messages = pick.messages.size();
    benchmark::DoNotOptimize(pick);
  }
  state.counters["messages"] = static_cast<double>(messages);
  state.counters["allocs_per_parse"] = static_cast<double>(allocations);
}
BENCHMARK(BM_ParseSlackSnapshot300)->Unit(benchmark::kMicrosecond);

// The same snapshot for the plain read's other rules: the reply total and
// the own-name search walk the whole tree.
void BM_SelfNameAndTotal300(benchmark::State& state) {
  const UiaNode root = snapshot_of_300();
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = bench::allocations();
    benchmark::DoNotOptimize(find_slack_self_name(root, "you"));
    benchmark::DoNotOptimize(slack_thread_reply_total(root));
    allocations = bench::allocations() - before;
  }
  state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_SelfNameAndTotal300)->Unit(benchmark::kMicrosecond);

// All of it, as the read runs it after the snapshot.
void BM_SlackReadAfterSnapshot300(benchmark::State& state) {
  const UiaNode root = snapshot_of_300();
  std::size_t messages = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = bench::allocations();
    messages = read_after_snapshot(root);
    allocations = bench::allocations() - before;
  }
  state.counters["messages"] = static_cast<double>(messages);
  state.counters["allocs_per_read"] = static_cast<double>(allocations);
  state.counters["goal_us"] = 1000;
}
BENCHMARK(BM_SlackReadAfterSnapshot300)->Unit(benchmark::kMicrosecond);

void BM_ThreadFull1000(benchmark::State& state) {
  const ThreadModel model{.rows = 1001, .label_total = 1000};
  const platform::Scene scene = thread_scene(model);
  auto counter = std::make_shared<GenerationCounter>();
  const std::uint64_t generation = counter->begin();
  std::size_t calls = 0;
  std::size_t messages = 0;
  std::size_t rewind = 0;
  std::size_t play = 0;
  double waited_s = 0;
  for (auto _ : state) {
    platform::FakeClock clock;
    platform::FakeDesktop desktop(scene, clock);
    rewind = play = 0;
    Result<ConversationRead> read =
        read_slack_thread_full(desktop, clock, generation, counter, [&](const ReadProgress& p) {
          rewind += p.phase == "rewind";
          play += p.phase == "play";
        });
    if (!read) {
      state.SkipWithError(read.error().c_str());
      return;
    }
    messages = read->messages.size();
    calls = desktop.total_calls();
    waited_s = std::chrono::duration<double>(clock.elapsed()).count();
  }
  state.counters["messages"] = static_cast<double>(messages);
  state.counters["calls_per_msg"] = static_cast<double>(calls) / static_cast<double>(messages);
  state.counters["waited_s"] = waited_s;
  state.counters["rewind_passes"] = static_cast<double>(rewind);
  state.counters["play_passes"] = static_cast<double>(play);
}
BENCHMARK(BM_ThreadFull1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (bench::take_callgrind_flag(argc, argv)) {
    const UiaNode root = snapshot_of_300();
    bench::run_under_callgrind({
        {"parse of 300 messages",
         [&] { benchmark::DoNotOptimize(select_and_parse_slack_list(root, "channel")); }},
        {"own-name search", [&] { benchmark::DoNotOptimize(find_slack_self_name(root, "you")); }},
        {"read after the snapshot", [&] { benchmark::DoNotOptimize(read_after_snapshot(root)); }},
    });
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
