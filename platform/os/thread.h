// Named threads. The kernel keeps at most 15 bytes of a thread's name, so longer names are
// cut ("marvolt-child-lsp-reader" shows as "marvolt-child-l").
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace marvolt::os {

// Names the calling thread; errors are ignored (a name is only a debugging aid).
void set_current_thread_name(std::string_view name);

// Starts a detached thread named `name` that runs `body`. An exception thrown by `body` is
// caught and dropped inside the thread, never reaching std::terminate. Returns false when the
// thread cannot be started (`body` is then dropped without running).
[[nodiscard]] bool start_detached_thread(std::string name, std::function<void()> body);

}  // namespace marvolt::os
