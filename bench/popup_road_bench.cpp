// The popup's road, hotkey press to the first streamed piece on the page's
// channel: the popup toggle over a Slack DM, get_detected_source,
// read_conversation, begin_generation and an ai_action "draft" against a
// scripted server that answers at once. The read is timed on its own (the
// reader's time: snapshots of the in-memory desktop, its settling waits on a
// virtual clock); the backend's time is the rest.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_stats.hpp"
#include "platform/fake/clock.hpp"
#include "platform/fake/desktop.hpp"
#include "platform/fake/scene.hpp"
#include "platform/fake/shell.hpp"
#include "shell/app.hpp"
#include "shell/dispatcher.hpp"
#include "shell/popup.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "config/config_store.hpp"

namespace {

using namespace talvex;
namespace ts = talvex::testing;
using Steady = std::chrono::steady_clock;

// Each task on a thread of its own, joined when the round ends.
class JoinedTasks final : public shell::TaskRunner {
 public:
  void spawn(std::function<void()> work) override { threads.emplace_back(std::move(work)); }
  void join() {
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
  std::vector<std::thread> threads;
};

double ms_between(Steady::time_point a, Steady::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main() {
  constexpr int ROUNDS = 50;
  ts::ScriptServer server(ts::Script{
      ts::step::send(ts::sse_head()), ts::step::send(ts::data_event("OPTION:concise|On it.\n")),
      ts::step::send(ts::data_event("OPTION:detailed|Sending the slides now.\n")),
      ts::step::send(ts::data_event("OPTION:clarifying|Which deck?")),
      ts::step::send("data: [DONE]\n\n")});

  ts::TempDir dir;
  platform::FakeShell shell;
  platform::FakeClock clock;
  os::ScopedProcessClock virtual_waits(clock);
  JoinedTasks tasks;
  shell::App app(platform::AppHandle(os::AppDirs::rooted_at(dir.path()), shell), clock,
                 tasks);
  const platform::Shortcut popup{static_cast<unsigned>(platform::Modifier::control) |
                                     static_cast<unsigned>(platform::Modifier::alt),
                                 "KeyA"};
  app.states.hotkeys = std::make_shared<shell::HotkeyBindings>(popup, popup);
  app.states.generation = std::make_shared<GenerationCounter>();
  app.states.detected = std::make_shared<shell::DetectedSource>();
  shell.set_command_handler(
      [&app](platform::CommandCall call) { return shell::dispatch_command(app, std::move(call)); });
  Config config = default_config();
  config.onboarded = true;
  config.endpoint = server.endpoint();
  config.model = "qwen3";
  if (Status saved = save_app_config(app.handle, config); !saved) {
    std::fprintf(stderr, "config: %s\n", saved.error().c_str());
    return 1;
  }

  const std::filesystem::path scene_path =
      std::filesystem::path(TALVEX_FIXTURES_DIR) / "desktop" / "slack_dm.json";
  Result<platform::Scene> scene = platform::load_scene_file(scene_path);
  if (!scene) {
    std::fprintf(stderr, "scene: %s\n", scene.error().c_str());
    return 1;
  }
  platform::FakeDesktop desktop(std::move(scene).value(), clock);
  platform::ScopedProcessDesktop installed(desktop);

  std::vector<double> totals, reads, backend;
  for (int round = 0; round < ROUNDS; ++round) {
    (void)shell.hide("main");
    shell.clear_calls();
    const std::uint64_t channel = 100 + static_cast<std::uint64_t>(round);

    const Steady::time_point pressed = Steady::now();
    shell::toggle_popup(app);
    (void)shell.wait_answer(shell.invoke("main", "get_detected_source", "{}"));
    const Steady::time_point read_start = Steady::now();
    const std::size_t read_call = shell.invoke("main", "read_conversation", R"({"app":"slack"})");
    const platform::Answer read = shell.wait_answer(read_call);
    const Steady::time_point read_end = Steady::now();
    tasks.join();
    if (!read.ok) {
      std::fprintf(stderr, "read_conversation: %s\n", read.json.c_str());
      return 1;
    }
    const nlohmann::json conversation = nlohmann::json::parse(read.json);
    const platform::Answer generation =
        shell.wait_answer(shell.invoke("main", "begin_generation", "{}"));
    const nlohmann::ordered_json args = {
        {"generation", std::stoull(generation.json)}, {"endpoint", config.endpoint},
        {"model", config.model}, {"action", "draft"}, {"messages", conversation["messages"]},
        {"scope", conversation["scope"]}, {"onChunk", {{"__channel__", channel}}}};
    const std::size_t draft_call = shell.invoke("main", "ai_action", args.dump());
    while (shell.channel_messages("main", channel).empty() && !shell.answer(draft_call)) {
      std::this_thread::yield();
    }
    const Steady::time_point first_piece = Steady::now();
    const platform::Answer draft = shell.wait_answer(draft_call);
    tasks.join();
    if (!draft.ok || shell.channel_messages("main", channel).empty()) {
      std::fprintf(stderr, "ai_action: %s\n", draft.json.c_str());
      return 1;
    }
    totals.push_back(ms_between(pressed, first_piece));
    reads.push_back(ms_between(read_start, read_end));
    backend.push_back(totals.back() - reads.back());
  }

  std::printf("hotkey press to the first streamed piece (scripted server answering at once)\n");
  bench::print_spread("total", totals, " ms", 3);
  bench::print_spread("reader (read_conversation)", reads, " ms", 3);
  bench::print_spread("backend (total less the reader)", backend, " ms", 3);
  return 0;
}
