#include "platform/os/allocator_thread.h"

#include <dlfcn.h>

#include <cstddef>

namespace marvolt::os {
namespace {

// jemalloc's control call and its hook for messages (jemalloc.h); looked up at run time, so that a
// process without jemalloc (a sanitizer's allocator, the tests) builds and runs the same code.
using Mallctl = int (*)(const char* name, void* old_value, size_t* old_size, void* new_value, size_t new_size);
using MessageWriter = void (*)(void* opaque, const char* text);

Mallctl find_mallctl() {
  // POSIX lets a data pointer from dlsym stand for a function.
  return reinterpret_cast<Mallctl>(::dlsym(RTLD_DEFAULT, "mallctl"));
}

bool set_background_thread(Mallctl mallctl, bool on) {
  return mallctl("background_thread", nullptr, nullptr, &on, sizeof on) == 0;
}

bool background_thread_runs(Mallctl mallctl) {
  bool on = false;
  size_t size = sizeof on;
  return mallctl("background_thread", &on, &size, nullptr, 0) == 0 && on;
}

// "arena.<i>.purge" with jemalloc's MALLCTL_ARENAS_ALL (4096) for <i>: every arena at once.
constexpr const char* PURGE_EVERY_ARENA = "arena.4096.purge";

extern "C" void drop_message(void* /*opaque*/, const char* /*text*/) {}

}  // namespace

AllocatorThread start_allocator_thread() {
  const Mallctl mallctl = find_mallctl();
  if (mallctl == nullptr) return AllocatorThread::NoAllocator;
  // A refused pthread_create makes jemalloc print "<jemalloc>: arena 0 background thread creation
  // failed" to standard error, which carries only the server's fatal line; jemalloc writes
  // through this hook, left as it was afterwards so that its statistics (MALLOC_CONF=stats_print)
  // still reach standard error at exit.
  auto* const writer = static_cast<MessageWriter*>(::dlsym(RTLD_DEFAULT, "malloc_message"));
  const MessageWriter before = writer != nullptr ? *writer : nullptr;
  if (writer != nullptr) *writer = drop_message;
  const bool started = set_background_thread(mallctl, true);
  if (!started) set_background_thread(mallctl, false);
  if (writer != nullptr) *writer = before;
  return started ? AllocatorThread::Started : AllocatorThread::Refused;
}

void hand_back_freed_memory() {
  const Mallctl mallctl = find_mallctl();
  if (mallctl == nullptr || background_thread_runs(mallctl)) return;
  // What this thread's cache holds goes back to the arenas first, so that the purge reaches it.
  mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
  mallctl(PURGE_EVERY_ARENA, nullptr, nullptr, nullptr, 0);
}

}  // namespace marvolt::os
