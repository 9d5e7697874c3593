// Child processes: start a program with piped standard input and output and the server's own
// standard error, kill it and reap it. The child language server is the only user; its
// framing and reader thread live in platform/lsp/child_reader.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/io.h"

namespace marvolt::os {

// A started process that has not necessarily been waited for yet.
struct Process {
  int pid = -1;
  bool reaped = false;  // once true the pid may belong to another process: never signal it
};

struct SpawnedProcess {
  Process process;
  Fd stdin_pipe;   // write end, connected to the child's standard input
  Fd stdout_pipe;  // read end, connected to the child's standard output
};

// Starts `program` with `args` (argv[0] is the program text itself). A program without a "/"
// is searched on PATH by posix_spawnp. Standard error, environment and working directory are
// the server's own; the child gets the default SIGPIPE disposition and an empty signal mask;
// no other descriptor of ours leaks into it (all are close-on-exec). A program that cannot be
// found or executed is an error here, not a child that exits at once.
[[nodiscard]] OsResult<SpawnedProcess> spawn_process(std::string_view program,
                                                      const std::vector<std::string>& args);

// Sends SIGKILL. Does nothing for a reaped process; a process that already exited (a zombie)
// is not an error.
[[nodiscard]] OsStatus kill_process(const Process& process);

// Waits, without a time limit, for the process to end and reaps it. Returns its exit status,
// or 128 + the signal number when a signal ended it. A reaped process gives an error.
[[nodiscard]] OsResult<int> wait_process(Process& process);

// kill_process then wait_process; errors of both are ignored.
void kill_and_reap(Process& process);

}  // namespace marvolt::os
