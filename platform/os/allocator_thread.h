// The allocator's background thread, which hands freed memory back to the system while the
// process idles. jemalloc, when the executable is linked with it, would start that thread with the
// process's first allocation, ahead of every thread of ours, and a process limit would then leave
// no room for the threads the server cannot do without; so the executable asks for it here, once
// those run; without it, the server hands freed memory back itself where it frees much. A file of
// its own: the one place that talks to the allocator by name.
#pragma once

#include <cstdint>

namespace marvolt::os {

enum class AllocatorThread : uint8_t {
  Started,      // the thread runs and purges every arena's freed pages on its own time
  Refused,      // the system refused the thread; freed pages go back as the process allocates
  NoAllocator,  // the process does not allocate with jemalloc (the sanitizer builds, the tests)
};

// Starts jemalloc's background thread (its "background_thread" control) when jemalloc is the
// process's allocator. A refusal is quiet: jemalloc's own complaint is kept off standard error,
// and the control is set back off, since with it on and no thread to do the purging, jemalloc's
// other threads leave every freed page to that thread and memory is never handed back.
AllocatorThread start_allocator_thread();

// When jemalloc is the process's allocator and its background thread does not run (refused, or
// not started yet), hands every arena's freed pages back to the system now, as the thread would
// within its decay time: without it, jemalloc purges only as the process allocates, so an idle
// server would keep what it freed last. Nothing otherwise. For a moment that frees much and
// after which nothing may be allocated for long: the analysis that follows a document's close.
void hand_back_freed_memory();

}  // namespace marvolt::os
