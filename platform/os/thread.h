// Named threads, and the one place where the program starts them. The kernel keeps at most 15
// bytes of a thread's name, so longer names are cut ("marvolt-child-lsp-reader" shows as
// "marvolt-child-l"). A system at its limit of processes (RLIMIT_NPROC, a container's pids
// limit) refuses new threads; callers are told so, never thrown at, and carry on without.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace marvolt::os {

// Names the calling thread; errors are ignored (a name is only a debugging aid).
void set_current_thread_name(std::string_view name);

// Starts a thread named `name` that runs `body`; it is joined when the result is destroyed. An
// exception thrown by `body` ends the program, as with std::thread. Nothing when the thread
// cannot be started (`body` is then dropped without running).
[[nodiscard]] std::optional<std::jthread> start_thread(std::string name, std::function<void()> body);

// Starts a detached thread named `name` that runs `body`. An exception thrown by `body` is
// caught and dropped inside the thread, never reaching std::terminate. Returns false when the
// thread cannot be started (`body` is then dropped without running).
[[nodiscard]] bool start_detached_thread(std::string name, std::function<void()> body);

// For tests: while it lives, the next `allowed` thread starts succeed and every later one is
// refused, as by a system at its limit of processes. Requires: no other one lives.
struct RefuseThreadStarts {
  explicit RefuseThreadStarts(size_t allowed);
  ~RefuseThreadStarts();
  RefuseThreadStarts(const RefuseThreadStarts&) = delete;
  RefuseThreadStarts& operator=(const RefuseThreadStarts&) = delete;
};

}  // namespace marvolt::os
