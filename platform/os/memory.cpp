#include "platform/os/memory.h"

#include <atomic>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace marvolt::os {

namespace {

std::atomic<size_t> begun{0};

}  // namespace

void fix_allocator_thresholds() {
#if defined(__GLIBC__)
  // mallopt answers 0 for a value it refuses; the allocator then keeps adapting, which only
  // costs memory.
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(HEAP_BLOCK_LIMIT));
  (void)mallopt(M_TRIM_THRESHOLD, static_cast<int>(KEPT_FREE_TOP));
#endif
}

MemoryRelease::MemoryRelease(bool active) : active(active) {
  if (active) ++begun;
#if defined(__GLIBC__)
  if (active) (void)mallopt(M_TRIM_THRESHOLD, 0);
#endif
}

MemoryRelease::~MemoryRelease() {
#if defined(__GLIBC__)
  if (!active) return;
  // Only the main heap's top is trimmed here, and the free pages within every heap: the top of
  // another thread's heap goes back only when a free reaches it, so what is to be handed back must
  // be freed while the release lives.
  (void)malloc_trim(0);
  (void)mallopt(M_TRIM_THRESHOLD, static_cast<int>(KEPT_FREE_TOP));
#endif
}

size_t releases_begun() { return begun.load(); }

}  // namespace marvolt::os
