// The foreground probe that the reminder loop runs once a second and the
// popup hotkey before it places the popup: desktop calls per probe with an
// editor, Slack, Zalo or WhatsApp (under either of its process images) in
// front. On Windows each call is a Win32 call; the count is the figure.

#include <benchmark/benchmark.h>

#include <string>

#include "channels/registry.hpp"
#include "platform/fake/desktop.hpp"
#include "support/front_window.hpp"

namespace {

using talvex::platform::FakeDesktop;
using talvex::testing::app_window;
using talvex::testing::in_front;

void probe(benchmark::State& state, const std::u16string& image, bool conversation) {
  FakeDesktop desktop(in_front(app_window(image, u"general - Acme")));
  std::size_t calls = 0;
  for (auto _ : state) {
    desktop.reset_calls();
    auto key = talvex::detect_foreground_conversation(desktop);
    calls = desktop.total_calls();
    if (key.has_value() != conversation) {
      state.SkipWithError("unexpected answer");
      return;
    }
    benchmark::DoNotOptimize(key);
  }
  state.counters["desktop_calls"] = static_cast<double>(calls);
}

void BM_ProbeEditor(benchmark::State& state) {
  probe(state, u"C:\\Windows\\System32\\notepad.exe", false);
}
void BM_ProbeSlack(benchmark::State& state) {
  probe(state, u"C:\\Users\\lan\\AppData\\Local\\slack\\app-4.41.105\\slack.exe", true);
}
void BM_ProbeZalo(benchmark::State& state) {
  probe(state, u"C:\\Users\\lan\\AppData\\Local\\Programs\\Zalo\\Zalo.exe", true);
}
void BM_ProbeWhatsApp(benchmark::State& state) {
  probe(state, u"C:\\Program Files\\WhatsApp\\WhatsApp.exe", true);
}
void BM_ProbeWhatsAppRoot(benchmark::State& state) {
  probe(state, u"C:\\Program Files\\WindowsApps\\WhatsAppDesktop\\WhatsApp.Root.exe", true);
}
BENCHMARK(BM_ProbeEditor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProbeSlack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProbeZalo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProbeWhatsApp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProbeWhatsAppRoot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
