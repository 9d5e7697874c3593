// The marvolt-lsp executable: a language server on standard input and output. It reads no
// command-line arguments; a fatal error is one line on standard error and the status 1.
#include "platform/os/io.h"
#include "server/core/entry.h"

int main() {
  const auto status = marvolt::core::run_server();
  if (!status.ok()) {
    marvolt::os::write_fatal_error_line(status.error().text);
    return 1;
  }
  return 0;
}
