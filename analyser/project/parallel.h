// Work spread over the machine's cores: the project calls summarise many files, or check many open
// documents, each independently of the others (the analyser's functions share no mutable state
// but the mutex-guarded synthetic-name pool).
#pragma once

#include <cstddef>
#include <functional>

namespace marvolt::project {

// Below this many items, starting threads costs more than it saves.
inline constexpr size_t PARALLEL_MIN_ITEMS = 16;

// Runs work(i) for every i below `count`, on up to one thread per core, and returns when all are
// done; below PARALLEL_MIN_ITEMS (or on one core) in order on the calling thread. `work` must be
// safe to call from several threads at once for different items.
void for_each_parallel(size_t count, const std::function<void(size_t)>& work);

}  // namespace marvolt::project
