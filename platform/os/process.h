// Child processes: start a program with piped standard input and output and the server's own
// standard error, tied to the server's life, end it and wait for it. Each process is watched from its start by a thread of
// its own that reaps it the moment it ends, so a process that dies is never left a zombie
// however long its owner takes to notice, and that signals the end: the end of the output does
// not tell it when a process the child started keeps the output open. The child language server
// is the only user; its framing and reader thread live in platform/lsp/child_reader.h.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/io.h"

namespace marvolt::os {

constexpr const char* PROCESS_WATCH_THREAD_NAME = "marvolt-reaper";
constexpr const char* PROCESS_ENDING_THREAD_NAME = "marvolt-ending";

// How long end_process waits at each step of a polite end before the next, firmer one.
constexpr std::chrono::milliseconds PROCESS_END_GRACE{500};

// A started process and its watcher. Move-only; an empty one (default, or moved from) stands for
// no process. Dropping one whose process still runs ends it (end_process with
// PROCESS_END_GRACE): a process never outlives its owner.
class Process {
 public:
  struct Watch;

  Process() = default;
  explicit Process(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) {}
  Process(Process&&) noexcept = default;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // -1 for no process. Once the process has ended the pid may belong to another process: only
  // the functions below, which never signal an ended process, may be trusted with it.
  int pid() const;

  const std::shared_ptr<Watch>& watch() const { return watch_; }

 private:
  std::shared_ptr<Watch> watch_;
};

struct SpawnedProcess {
  Process process;
  Fd stdin_pipe;   // write end, connected to the child's standard input
  Fd stdout_pipe;  // read end, connected to the child's standard output
  // Fires once the process has ended and been reaped, whoever still holds its pipes. Shared, so
  // that a thread waiting on it keeps its descriptor open for as long as it waits.
  std::shared_ptr<const Waker> ended;
};

// Starts `program` with `args` (argv[0] is the program text itself) and its watcher thread
// PROCESS_WATCH_THREAD_NAME, which fires `ended` after reaping it. A program without a "/" is
// searched on PATH (find_executable_in). Standard error, environment and working directory are the
// server's own; the child gets the default SIGPIPE disposition and an empty signal mask, and keeps
// the other signals the server ignores; no other descriptor of ours leaks into it (all are
// close-on-exec). The system sends the child SIGKILL when the thread that called this ends, the
// death of the whole process included (Linux ties the parent-death signal to the thread): call it
// from a thread that lives as long as the process may be needed, the main thread in the server.
// A program that cannot be found or executed is an error here ("execve" and its errno), not a
// child that exits at once; so is a watcher thread that cannot be started (the process is then
// killed and reaped before the call returns).
[[nodiscard]] OsResult<SpawnedProcess> spawn_process(std::string_view program,
                                                      const std::vector<std::string>& args);

// True when there is no process or it has ended (and has been reaped).
bool has_ended(const Process& process);

// Sends SIGTERM (terminate_process) or SIGKILL (kill_process). Nothing for no process or one that
// has ended; a process that exits meanwhile is not an error.
[[nodiscard]] OsStatus terminate_process(const Process& process);
[[nodiscard]] OsStatus kill_process(const Process& process);

// Waits for the process to end, without a time limit, and returns its exit status, or 128 + the
// signal number when a signal ended it; the same again on every later call. Error: no process,
// or its status was taken by someone else (SIGCHLD ignored process-wide).
[[nodiscard]] OsResult<int> wait_process(const Process& process);

// The same, waiting no later than `deadline`; an empty optional when the process still runs then.
[[nodiscard]] std::optional<OsResult<int>> wait_process_until(const Process& process, SteadyTime deadline);

// Ends the process politely and waits for it: it is given `grace` to exit by itself (its owner
// has closed its input, the end a language server obeys), then it is sent SIGTERM and given
// `grace` again, then it is sent SIGKILL and waited for without a time limit. What wait_process
// returns; nothing is sent to a process that has ended.
OsResult<int> end_process(Process& process, std::chrono::milliseconds grace = PROCESS_END_GRACE);

// Sends SIGKILL to every process started by spawn_process that still runs, whoever holds it,
// and waits until `reaped_by` at the latest for each to be reaped. For a stop that must not wait
// for a polite end: the processes go at once, and are reaped here rather than left to the
// system when the caller ends too.
void kill_every_process(SteadyTime reaped_by);

// A process that end_process_apart is ending. Dropping it waits until the process has ended and
// been reaped, so the process never outlives it either. Move-only; a default one holds none.
struct ProcessEnding {
  std::shared_ptr<Process> process;    // shared with the ending thread; null for none
  std::optional<std::jthread> ending;  // runs end_process; joined when dropped
};

// Ends the process as end_process does, on a thread of its own (PROCESS_ENDING_THREAD_NAME), and
// returns at once: the polite end takes up to twice `grace` of a process that ignores it, which its
// owner need not spend waiting. When the system refuses the thread, the process is ended on the
// calling thread before the call returns.
[[nodiscard]] ProcessEnding end_process_apart(Process process, std::chrono::milliseconds grace = PROCESS_END_GRACE);

}  // namespace marvolt::os
