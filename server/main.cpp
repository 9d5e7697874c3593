// The marvolt-lsp executable: a language server on standard input and output. It reads no
// command-line arguments; a fatal error is one line on standard error and the status 1.
#include <optional>
#include <string>
#include <utility>

#include "platform/os/io.h"
#include "platform/os/memory.h"
#include "server/core/entry.h"

int main() {
  marvolt::os::fix_allocator_thresholds();
  return marvolt::os::run_reporting_fatal_errors([]() -> std::optional<std::string> {
    auto status = marvolt::core::run_server();
    if (status.ok()) return std::nullopt;
    return std::move(status).error().text;
  });
}
