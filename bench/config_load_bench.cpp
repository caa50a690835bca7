// Memory of reading a config.json that carries a large unknown value (what a
// later version, another tool or a hand edit may leave in it). Counted, not
// timed: every allocation goes through the counting operator new below, and
// the figure that matters is the peak of live heap bytes per byte of file.
// "WholeTree" builds every value, as config loading once did; "ConfigLoad" is
// parse_config, which checks unknown values without building them.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "base/json_read.hpp"
#include "config/config.hpp"

namespace {

// A header before each block keeps its size for the count on release.
constexpr std::size_t HEADER = alignof(std::max_align_t);

std::size_t g_live = 0;
std::size_t g_peak = 0;
std::size_t g_allocations = 0;

void* counted_alloc(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  g_live += size;
  if (g_live > g_peak) g_peak = g_live;
  ++g_allocations;
  return block + HEADER;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - HEADER;
  g_live -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

// The default record followed by one unknown key whose value is about
// `bytes` long: an array of small objects with numbers, texts and flags, or
// of one-digit numbers (the densest form, the most nodes per byte).
std::string config_with_unknown_value(std::size_t bytes, bool digits) {
  std::string text = talvex::config_to_file_form(talvex::default_config());
  text.pop_back();  // the closing brace
  text += ",\n  \"fromAnotherTool\": [";
  const std::string item =
      digits ? "7," : R"({"id": 12345, "tags": ["a", "b", "c"], "on": true, "n": null},)";
  while (text.size() < bytes) text += item;
  text.back() = ']';
  text += "\n}";
  return text;
}

// Runs `load` once per iteration and reports the heap it needed.
template <class F>
void measure(benchmark::State& state, F&& load) {
  const std::string text =
      config_with_unknown_value(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  std::size_t peak = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t base = g_live;
    g_peak = g_live;
    g_allocations = 0;
    bool ok = load(text);
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("the config did not read");
    peak = g_peak - base;
    allocations = g_allocations;
  }
  state.counters["file_bytes"] = static_cast<double>(text.size());
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["peak_per_file_byte"] =
      static_cast<double>(peak) / static_cast<double>(text.size());
  state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_WholeTree(benchmark::State& state) {
  measure(state, [](const std::string& text) {
    talvex::json::Read<talvex::json::Node> node = talvex::json::parse(text);
    return node.ok() && talvex::read_config(*node).ok();
  });
}

void BM_ConfigLoad(benchmark::State& state) {
  measure(state, [](const std::string& text) { return talvex::parse_config(text).ok(); });
}

constexpr std::int64_t FILE_BYTES = 4 << 20;

// Arguments: file size, then 0 for objects or 1 for digits.
BENCHMARK(BM_WholeTree)
    ->Args({FILE_BYTES, 0})
    ->Args({FILE_BYTES, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigLoad)
    ->Args({FILE_BYTES, 0})
    ->Args({FILE_BYTES, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
