// The in-memory desktop with large scenes, which on this machine are a
// program input (TALVEX_DESKTOP_SCENE): reading a scene file of N windows,
// and a Slack read on a desktop where N other windows come first. Both must
// grow linearly with N: the items per second stay the same from 5,000 to
// 20,000 windows, and the tree-version checks per read stay at one per
// desktop call.

#include <benchmark/benchmark.h>

#include <string>

#include "channels/slack/slack_read_win.hpp"
#include "channels/slack/slack_thread_scene.hpp"
#include "platform/fake/desktop.hpp"
#include "platform/fake/scene.hpp"

namespace {

using namespace talvex;

std::string scene_json(std::int64_t windows) {
  std::string json = R"({"windows": [)";
  for (std::int64_t handle = 1; handle <= windows; ++handle) {
    if (handle > 1) json += ", ";
    json += R"({"handle": )" + std::to_string(handle) + R"(, "pid": 7, "title": "window )" +
            std::to_string(handle) + R"(", "class": "Notepad"})";
  }
  return json + "]}";
}

void BM_ReadSceneFile(benchmark::State& state) {
  const std::string json = scene_json(state.range(0));
  for (auto _ : state) {
    Result<platform::Scene> scene = platform::parse_scene(json);
    if (!scene) {
      state.SkipWithError(scene.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(scene);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadSceneFile)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SlackReadAmongWindows(benchmark::State& state) {
  platform::Scene scene = slack_test::thread_scene({.rows = 40, .label_total = 40});
  std::vector<platform::SceneWindow> others;
  for (std::int64_t i = 1; i <= state.range(0); ++i) {
    platform::SceneWindow w;
    w.handle = static_cast<platform::WindowHandle>(i);
    w.pid = 7;
    w.title = u"notes";
    w.class_name = u"Notepad";
    others.push_back(std::move(w));
  }
  scene.windows.insert(scene.windows.begin(), others.begin(), others.end());
  platform::FakeDesktop desktop(std::move(scene));
  std::size_t calls = 0;
  std::size_t checks = 0;
  for (auto _ : state) {
    desktop.reset_calls();
    const std::size_t before = desktop.version_checks();
    Result<ConversationRead> read =
        read_slack_conversation(desktop, desktop.clock(), Scope::thread);
    if (!read || read->messages.empty()) {
      state.SkipWithError("no thread read");
      return;
    }
    calls = desktop.total_calls();
    checks = desktop.version_checks() - before;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["calls_per_read"] = static_cast<double>(calls);
  state.counters["version_checks_per_call"] =
      static_cast<double>(checks) / static_cast<double>(calls);
}
BENCHMARK(BM_SlackReadAmongWindows)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
