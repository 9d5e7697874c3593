#include "platform/os/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/thread.h"

namespace marvolt::os {
namespace {

// Set while a thread takes part in a loop: a nested loop runs in turn instead of starting
// threads per thread.
thread_local bool in_parallel_loop = false;

}  // namespace

void for_each_parallel(size_t count, size_t min_parallel, const std::function<void(size_t)>& work) {
  const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), count);
  if (count < min_parallel || threads < 2 || in_parallel_loop) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto take_turns = [&] {
    const bool was_in_loop = std::exchange(in_parallel_loop, true);
    for (size_t i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        const std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
    in_parallel_loop = was_in_loop;
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t) {
      auto helper = start_thread(PARALLEL_THREAD_NAME, take_turns);
      // A system that refused one thread refuses the next as well.
      if (!helper) break;
      helpers.push_back(std::move(*helper));
    }
    take_turns();
  }  // the helpers are joined here
  if (failure) std::rethrow_exception(failure);
}

}  // namespace marvolt::os
