#include "analyser/project/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace marvolt::project {
namespace {

// Set on the pool's threads: a nested loop runs in turn instead of starting threads per thread.
thread_local bool on_pool_thread = false;

}  // namespace

void for_each_parallel(size_t count, size_t min_parallel, const std::function<void(size_t)>& work) {
  const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), count);
  if (count < min_parallel || threads < 2 || on_pool_thread) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::jthread> pool;
  pool.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      on_pool_thread = true;
      for (size_t i = next++; i < count; i = next++) work(i);
    });
  }
}

}  // namespace marvolt::project
