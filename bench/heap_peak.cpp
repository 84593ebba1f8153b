// Counts through malloc_usable_size, so that delete needs no header of its
// own before each block. Over-aligned allocations go their own way in the
// standard library and are not counted.
#include "heap_peak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace lumvane::bench {
namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_base{0};
std::atomic<std::size_t> g_peak{0};

void count_alloc(void* p) {
  const std::size_t live = g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

}  // namespace

void reset_heap_peak() {
  const std::size_t live = g_live.load(std::memory_order_relaxed);
  g_base.store(live, std::memory_order_relaxed);
  g_peak.store(live, std::memory_order_relaxed);
}

std::size_t heap_peak_bytes() {
  return g_peak.load(std::memory_order_relaxed) - g_base.load(std::memory_order_relaxed);
}

}  // namespace lumvane::bench

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  lumvane::bench::count_alloc(p);
  return p;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  lumvane::bench::g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
