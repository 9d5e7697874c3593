// The signals that ask the process to stop: SIGTERM (a service manager, `kill`), SIGINT (Ctrl-C
// in a terminal) and SIGHUP (the terminal or the editor that started the process going away;
// Emacs sends it when it quits). Their handler does nothing but write the signal's number to a
// pipe (write is async-signal-safe); a thread of ours reads the pipe and hands each signal on, so
// that the work of stopping runs where any other work runs and never inside a handler.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/os/io.h"

namespace marvolt::os {

constexpr const char* STOP_SIGNALS_THREAD_NAME = "marvolt-signals";

// How long stop_at_once waits for the killed child processes to be reaped.
constexpr std::chrono::milliseconds STOP_AT_ONCE_REAP_WAIT{100};

// "SIGTERM", "SIGINT", "SIGHUP", else "signal {number}".
std::string signal_name(int signal);

// While one lives, SIGTERM, SIGINT and SIGHUP no longer end the process: `on_signal` is called
// with the signal's number on the thread STOP_SIGNALS_THREAD_NAME, once for each signal received
// (signals that arrive together may be told once). One of them that was ignored when the watch
// began is left ignored, never told. That thread also keeps the stop's deadline (stop_deadline.h),
// so that the deadline needs no thread of its own. Dropping it stops and joins that thread and
// puts the actions back that the signals had before. Move-only; a moved-from one does nothing.
class StopSignalWatch {
 public:
  struct State;

  StopSignalWatch(StopSignalWatch&& other) noexcept;
  StopSignalWatch& operator=(StopSignalWatch&& other) noexcept;
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;
  ~StopSignalWatch();

  explicit StopSignalWatch(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// Ends the process now, as `signal` does by default (the process ends by that signal): every
// child process is killed first (kill_every_process, STOP_AT_ONCE_REAP_WAIT at most), so that
// none outlives the server. For a stop asked again while the first one still waits, on the
// editor or on a child; callable from `on_signal`. Never returns.
[[noreturn]] void stop_at_once(int signal);

// Installs the handlers and starts the thread. Errors: the pipe, the thread (refused by the
// system) or sigaction failed; the signals keep their actions then. Requires: no other watch lives.
[[nodiscard]] OsResult<StopSignalWatch> watch_stop_signals(std::function<void(int)> on_signal);

}  // namespace marvolt::os
