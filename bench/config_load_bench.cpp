// Memory of reading a config.json that carries a large unknown value (what a
// later version, another tool or a hand edit may leave in it). Counted, not
// timed: every allocation goes through the counting operator new of
// counting_allocator.hpp, and the figure that matters is the peak of live
// heap bytes per byte of file.
// "WholeTree" builds every value, as config loading once did; "ConfigLoad" is
// parse_config, which checks unknown values without building them.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "base/json_read.hpp"
#include "config/config.hpp"
#include "counting_allocator.hpp"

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
  talvex::bench::count_heap(state, text.size(), "the config did not read",
                            [&] { return load(text); });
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
