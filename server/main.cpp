// The marvolt-lsp executable: a language server on standard input and output. It reads no
// command-line arguments; a fatal error is one line on standard error and the status 1.
#include <optional>
#include <string>
#include <utility>

#include "platform/os/io.h"
#include "server/core/entry.h"

#if defined(MARVOLT_JEMALLOC)
// jemalloc's settings, read before the first allocation. The analysis of a large document frees
// hundreds of MB at a time, on the loop's thread and on the worker threads alike; a background
// thread hands every arena's freed pages back to the system within about a second, whether or not
// anything is allocated again (an idle server after a close). A second is long enough that the
// pages freed by one analysis are still there for the next edit's analysis. Purged pages go back
// at once (no lazily freed state that the kernel reclaims only under pressure), so the resident
// memory shows what is held. One background thread serves every arena: it wakes once a decay
// period at most, and each thread more is one less that a process limit leaves to the server's
// own work. It is off here and started by the server once the editor's reader and writer run
// (os::start_allocator_thread): jemalloc would start it with the first allocation, ahead of them.
extern "C" const char* const malloc_conf =
    "background_thread:false,max_background_threads:1,dirty_decay_ms:1000,muzzy_decay_ms:0";
#endif

int main() {
  return marvolt::os::run_reporting_fatal_errors([]() -> std::optional<std::string> {
    auto status = marvolt::core::run_server();
    if (status.ok()) return std::nullopt;
    return std::move(status).error().text;
  });
}
