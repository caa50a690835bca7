#pragma once
// Counts every allocation of the program through replaced global operators
// new and delete, and the heap bytes live, so that a benchmark can print
// allocations per operation and the peak heap of one operation beside its
// time: a count, unlike a time, is the same on a loaded machine.
// Include in exactly one file of a benchmark program.

#include <cstddef>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

namespace talvex::bench {

// A header before each block keeps its size for the count on release.
inline constexpr std::size_t BLOCK_HEADER = alignof(std::max_align_t);

inline std::size_t g_allocations = 0;
inline std::size_t g_live = 0;
inline std::size_t g_peak = 0;

inline std::size_t allocations() { return g_allocations; }

inline void* counted_alloc(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + BLOCK_HEADER));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  g_live += size;
  if (g_live > g_peak) g_peak = g_live;
  ++g_allocations;
  return block + BLOCK_HEADER;
}

inline void counted_free(void* p) {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - BLOCK_HEADER;
  g_live -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

// Runs `work` once per iteration (it answers whether it did its job; when
// not, the run stops with `failure`) and sets the counters of the heap it
// needed beyond what was live before: "peak_heap_bytes",
// "peak_per_file_byte" against `file_bytes`, and "allocations".
template <class F>
void count_heap(benchmark::State& state, std::size_t file_bytes, const char* failure, F&& work) {
  std::size_t peak = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t base = g_live;
    const std::size_t allocations_before = g_allocations;
    g_peak = g_live;
    const bool ok = work();
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError(failure);
    peak = g_peak - base;
    allocations = g_allocations - allocations_before;
  }
  state.counters["file_bytes"] = static_cast<double>(file_bytes);
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["peak_per_file_byte"] =
      static_cast<double>(peak) / static_cast<double>(file_bytes);
  state.counters["allocations"] = static_cast<double>(allocations);
}

}  // namespace talvex::bench

void* operator new(std::size_t size) { return talvex::bench::counted_alloc(size); }
void* operator new[](std::size_t size) { return talvex::bench::counted_alloc(size); }
void operator delete(void* p) noexcept { talvex::bench::counted_free(p); }
void operator delete[](void* p) noexcept { talvex::bench::counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { talvex::bench::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { talvex::bench::counted_free(p); }
