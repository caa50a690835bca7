#pragma once
// Counts every allocation of the program through replaced global operators
// new and delete, so that a benchmark can print allocations per operation
// beside its time: a count, unlike a time, is the same on a loaded machine.
// Include in exactly one file of a benchmark program.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace talvex::bench {

inline std::size_t g_allocations = 0;

inline std::size_t allocations() { return g_allocations; }

inline void* counted_alloc(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  ++g_allocations;
  return block;
}

}  // namespace talvex::bench

void* operator new(std::size_t size) { return talvex::bench::counted_alloc(size); }
void* operator new[](std::size_t size) { return talvex::bench::counted_alloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
