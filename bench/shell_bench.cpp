// The shell's own time, on the in-memory shell: a command through the
// dispatcher (origin check, decoding, an empty body, the answer), and a
// popup hotkey press up to "popup-shown" with a chat app in front (the
// foreground probe, the configuration load, placement and the emission).

#include <benchmark/benchmark.h>

#include <string>

#include "platform/fake/clock.hpp"
#include "platform/fake/desktop.hpp"
#include "platform/fake/shell.hpp"
#include "shell/app.hpp"
#include "shell/dispatcher.hpp"
#include "shell/hotkeys.hpp"
#include "shell/popup.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace talvex;

class InlineTasks final : public shell::TaskRunner {
 public:
  void spawn(std::function<void()> work) override { work(); }
};

struct Fixture {
  Fixture()
      : app(platform::AppHandle(os::AppDirs::rooted_at(dir.path()), shell), clock, tasks) {
    const platform::Shortcut popup{static_cast<unsigned>(platform::Modifier::control) |
                                       static_cast<unsigned>(platform::Modifier::alt),
                                   "KeyA"};
    app.states.hotkeys = std::make_shared<shell::HotkeyBindings>(popup, popup);
    app.states.generation = std::make_shared<GenerationCounter>();
    app.states.detected = std::make_shared<shell::DetectedSource>();
    shell.set_command_handler(
        [this](platform::CommandCall call) { return shell::dispatch_command(app, std::move(call)); });
  }
  talvex::testing::TempDir dir;
  platform::FakeShell shell;
  platform::FakeClock clock;
  InlineTasks tasks;
  shell::App app;
};

// Commands with no work in their body: what remains is the dispatcher's.
void BM_DispatchCommand(benchmark::State& state, std::string name, std::string args) {
  Fixture f;
  for (auto _ : state) {
    std::size_t call = f.shell.invoke("main", name, args);
    benchmark::DoNotOptimize(f.shell.answer(call));
    f.shell.clear_calls();
  }
}
BENCHMARK_CAPTURE(BM_DispatchCommand, greet, "greet", R"({"name":"Lan"})");
BENCHMARK_CAPTURE(BM_DispatchCommand, begin_generation, "begin_generation", "{}");
BENCHMARK_CAPTURE(BM_DispatchCommand, get_logs_since, "get_logs_since", R"({"after":18446744073709551615})");
BENCHMARK_CAPTURE(BM_DispatchCommand, rebind_hotkey_unchanged, "rebind_hotkey",
                  R"({"hotkey":{"mods":["ctrl","alt"],"code":"KeyA"}})");

void BM_HotkeyPressToPopupShown(benchmark::State& state) {
  Fixture f;
  platform::SceneWindow w;
  w.handle = 0x2000;
  w.pid = 4242;
  w.image_path = u"C:\\Users\\lan\\AppData\\Local\\slack\\app-4.41.105\\slack.exe";
  w.title = u"general";
  w.class_name = u"Chrome_WidgetWin_1";
  w.rect = {100, 50, 1380, 850};
  platform::Scene scene;
  scene.windows.push_back(w);
  scene.foreground = 0x2000;
  platform::FakeDesktop desktop(scene);
  platform::ScopedProcessDesktop installed(desktop);
  for (auto _ : state) {
    shell::toggle_popup(f.app);  // hidden: probe, place, show, emit
    state.PauseTiming();
    (void)f.shell.hide("main");
    f.shell.clear_calls();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HotkeyPressToPopupShown);

}  // namespace

BENCHMARK_MAIN();
