// Work spread over the machine's cores: the project calls summarise many files, check many open
// documents, and walk the many typed functions of a large file, each independently of the others
// (the analyser's functions share no mutable state but the mutex-guarded synthetic-name pool).
// Callers keep each item's results apart and join them in item order, so the output never
// depends on the threads.
#pragma once

#include <cstddef>
#include <functional>

namespace marvolt::project {

// Below this many items, starting threads costs more than it saves.
inline constexpr size_t PARALLEL_MIN_ITEMS = 16;

// Runs work(i) once for every i below `count`: on the calling thread alone when `count` is below
// `min_parallel`, the machine has one core, or the caller is itself one of these threads (the
// cores are busy already), else on up to one thread per core, which take the next i in turn.
// Returns when every call has returned. `work` must be safe to run on several threads at once.
void for_each_parallel(size_t count, size_t min_parallel, const std::function<void(size_t)>& work);
inline void for_each_parallel(size_t count, const std::function<void(size_t)>& work) {
  for_each_parallel(count, PARALLEL_MIN_ITEMS, work);
}

}  // namespace marvolt::project
