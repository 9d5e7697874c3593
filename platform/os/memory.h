// The process's heap and the system. A language server holds the trees and walk logs of a few
// large documents while they are open and nothing of them afterwards. glibc's allocator keeps
// what is freed: a heap gives back only its free top beyond a threshold that grows with the
// blocks freed, and every thread that allocates gets a heap of its own. So the thresholds are
// fixed at start, and when much is freed (documents closed) the memory is handed back on purpose.
// Where the C library is not glibc, these do nothing.
#pragma once

#include <cstddef>

namespace marvolt::os {

// The values glibc's adaptive thresholds grow to: blocks below this come from the heaps ...
inline constexpr size_t HEAP_BLOCK_LIMIT = 32 * 1024 * 1024;
// ... and a heap keeps a free top up to this between frees, for the next analysis to reuse.
inline constexpr size_t KEPT_FREE_TOP = 2 * HEAP_BLOCK_LIMIT;

// Fixes the thresholds above, so that the close of a document can lower the second one for a
// while without freezing the first at whatever it had grown to. Call once at start, before any
// other thread runs.
void fix_allocator_thresholds();

// While an active value lives, the free top of every heap goes back to the system as it forms;
// when it ends, so do the free pages within every heap, and heaps keep KEPT_FREE_TOP again. It
// costs page faults when the memory is taken again, so it is for a large release (documents
// closed), not for every analysis. An inactive value does nothing.
struct MemoryRelease {
  explicit MemoryRelease(bool active);
  MemoryRelease(const MemoryRelease&) = delete;
  MemoryRelease& operator=(const MemoryRelease&) = delete;
  ~MemoryRelease();

  bool active = false;
};

// How many active releases have begun in the process, so that tests can tell when one ran.
size_t releases_begun();

}  // namespace marvolt::os
