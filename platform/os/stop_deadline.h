// The bound on a stop. Once a stop is under way (a stop signal, the end of the editor's input, a
// fatal error), the process ends by the stop's deadline, whatever its threads are doing then:
// waiting for room among the editor's unread output, checking a large file, ending the child. No
// wait of the server's own can hold a stop up, because the deadline is kept by a thread that waits
// on nothing else: the stop-signal watch's thread, which lives as long as the server, or, without
// a watch, a thread started when the deadline is armed. At the deadline every child process is
// killed and reaped first (as stop_at_once does), then the stop's fatal error line, if it has
// one, goes to standard error, and the process exits with the stop's status: the status its
// normal end would have had.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/os/clock.h"

namespace marvolt::os {

// The name of the thread that keeps the deadline when no watch does.
constexpr const char* STOP_DEADLINE_THREAD_NAME = "marvolt-deadline";

// Past the deadline, the process still waits while the stop's output moves: as long as some of
// it went within this long (see note_stop_output_moved), up to the stop's latest end.
constexpr std::chrono::milliseconds STOP_OUTPUT_STALL{500};

// How the process ends at the deadline.
struct StopEnd {
  int status = 0;
  // The text of the fatal error line (write_fatal_error_line); none for a stop that is no error.
  std::optional<std::string> fatal_error;
};

// Arms the deadline: the process ends at `at`, or later while its output moves, at `latest` at
// the latest. The first arming holds; later ones, and any after disarm_stop_deadline, change
// nothing. Without a watch keeping it (keep_stop_deadline_on_watch), a thread is started to keep
// it; when the system refuses one, nothing keeps it and the stop takes what its own waits take.
// From any thread but a signal handler.
void arm_stop_deadline(SteadyTime at, SteadyTime latest, StopEnd end);

// Some of the stop's output went to its reader just now (called by the editor's writer for every
// piece it writes, whether or not a stop is under way: it costs a clock read).
void note_stop_output_moved();

// The process has reached its own end: no deadline ends it from now on. When the deadline is
// ending the process at this very moment, it never returns (the process ends without it).
void disarm_stop_deadline();

// For the thread that keeps the deadline: the stop-signal watch says that it does, from its
// start to its end.
void keep_stop_deadline_on_watch(bool kept);
// A descriptor that becomes readable when the deadline is armed or disarmed; a keeper polls it
// and then calls drain_stop_deadline_wakes.
int stop_deadline_wake_fd();
void drain_stop_deadline_wakes();
// How long a keeper's poll waits, in milliseconds, before it looks at the deadline again: until
// the deadline, or past it until the output may have stalled; -1 (until woken) while nothing is
// armed or after disarm.
int stop_deadline_poll_timeout();
// Ends the process as the stop says when its deadline has passed and its output no longer moves;
// returns otherwise.
void end_process_past_stop_deadline();

}  // namespace marvolt::os
