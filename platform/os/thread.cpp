#include "platform/os/thread.h"

#include <pthread.h>

#include <atomic>
#include <cassert>
#include <cstdint>

namespace marvolt::os {
namespace {

// The thread starts RefuseThreadStarts still lets through; negative while none lives.
std::atomic<int64_t> starts_allowed_for_tests{-1};

bool refused_for_tests() {
  int64_t left = starts_allowed_for_tests.load();
  while (left >= 0) {
    if (left == 0) return true;
    if (starts_allowed_for_tests.compare_exchange_weak(left, left - 1)) return false;
  }
  return false;
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  // The kernel takes 15 bytes and a terminating NUL; longer names make the call fail.
  const std::string cut(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

std::optional<std::jthread> start_thread(std::string name, std::function<void()> body) {
  if (refused_for_tests()) return std::nullopt;
  try {
    return std::jthread([name = std::move(name), body = std::move(body)] {
      set_current_thread_name(name);
      body();
    });
  } catch (...) {
    // std::system_error ("Resource temporarily unavailable") when the system refuses, or an
    // allocation that failed: either way there is no thread.
    return std::nullopt;
  }
}

bool start_detached_thread(std::string name, std::function<void()> body) {
  auto thread = start_thread(std::move(name), [body = std::move(body)]() mutable noexcept {
    try {
      body();
      body = nullptr;  // releases what the body holds (pipes, channel ends) inside the try
    } catch (...) {
      // A detached thread has nobody to report to; ending quietly is its defined failure.
    }
  });
  if (!thread) return false;
  thread->detach();
  return true;
}

RefuseThreadStarts::RefuseThreadStarts(size_t allowed) {
  [[maybe_unused]] const int64_t before = starts_allowed_for_tests.exchange(static_cast<int64_t>(allowed));
  assert(before < 0);
}

RefuseThreadStarts::~RefuseThreadStarts() { starts_allowed_for_tests.store(-1); }

}  // namespace marvolt::os
