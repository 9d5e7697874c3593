// Work spread over the machine's cores: the analyser summarises many files, parses a large text
// in parts, checks many open documents and walks the many typed functions of a large file, and a
// rescan reads many files, each item independently of the others. Callers keep each item's
// results apart and join them in item order, so the output never depends on the threads. The
// helper threads are started through start_thread (thread.h); one that the system refuses
// leaves its share to the threads that run.
#pragma once

#include <cstddef>
#include <functional>

namespace marvolt::os {

// Below this many items, starting threads costs more than it saves.
inline constexpr size_t PARALLEL_MIN_ITEMS = 16;
// The name of the helper threads, as the kernel shows it.
inline constexpr const char* PARALLEL_THREAD_NAME = "marvolt-worker";

// Runs work(i) once for every i below `count` and returns when every call has returned. The
// calling thread alone runs them, in order, when `count` is below `min_parallel`, the machine
// has one core, or the caller is itself inside such a loop (the cores are busy already: a
// loop started from work() runs in turn). Otherwise the caller and up to one helper thread per
// further core take the next i in turn; a helper that the system refuses to start leaves its
// share to the others, down to the caller alone, so a refusal is never an error. The first
// exception thrown by work() stops the taking of further items and is thrown again to the
// caller once every thread has finished. `work` must be safe to run on several threads at once.
void for_each_parallel(size_t count, size_t min_parallel, const std::function<void(size_t)>& work);
inline void for_each_parallel(size_t count, const std::function<void(size_t)>& work) {
  for_each_parallel(count, PARALLEL_MIN_ITEMS, work);
}

}  // namespace marvolt::os
