// Work spread over the machine's cores: the project check summarises many files, and walks the
// many typed functions of a large file, each independently of the others. Callers keep each
// item's results apart and join them in item order, so the output never depends on the threads.
#pragma once

#include <cstddef>
#include <functional>

namespace marvolt::project {

// Runs work(i) once for every i below `count`: on the calling thread alone when `count` is below
// `min_parallel` (starting threads would cost more than it saves) or the machine has one core,
// else on up to one thread per core, which take the next i in turn. Returns when every call has
// returned. `work` must be safe to run on several threads at once.
void for_each_parallel(size_t count, size_t min_parallel, const std::function<void(size_t)>& work);

}  // namespace marvolt::project
