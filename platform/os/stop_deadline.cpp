#include "platform/os/stop_deadline.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/os/io.h"
#include "platform/os/process.h"
#include "platform/os/stop_signals.h"
#include "platform/os/thread.h"

namespace marvolt::os {

namespace {

struct Deadline {
  std::mutex mutex;  // held for good once the deadline ends the process
  std::optional<SteadyTime> at;
  SteadyTime latest{};
  StopEnd end;
  bool disarmed = false;
  bool kept_by_watch = false;
};

// Made once and never destroyed: a keeper may still look at it while the program's statics go.
Deadline& deadline() {
  static auto* made = new Deadline;
  return *made;
}

// When the editor's writer last wrote some of its output (note_stop_output_moved).
std::atomic<SteadyTime::rep> last_output_moved{SteadyTime{}.time_since_epoch().count()};

// How often a keeper looks at the deadline when no wake pipe could be made.
constexpr std::chrono::milliseconds WAKELESS_LOOK{100};
// The longest wait of a keeper's poll; it looks again then.
constexpr std::chrono::milliseconds LONGEST_WAIT{60'000};

// The wake pipe, made once and never closed, both ends non-blocking; null when it could not be
// made (a keeper then looks again every WAKELESS_LOOK instead).
const Pipe* wake_pipe() {
  static const Pipe* const made = []() -> const Pipe* {
    auto pipe = make_pipe();
    auto* ends = std::get_if<Pipe>(&pipe);
    if (ends == nullptr) return nullptr;
    for (const Fd* end : {&ends->read_end, &ends->write_end}) {
      if (std::holds_alternative<OsError>(set_non_blocking(end->get()))) return nullptr;
    }
    return new Pipe(std::move(*ends));
  }();
  return made;
}

void wake_keeper() {
  if (const Pipe* pipe = wake_pipe()) {
    const char byte = 0;
    // A full pipe already wakes the keeper.
    [[maybe_unused]] const ssize_t written = ::write(pipe->write_end.get(), &byte, 1);
  }
}

SteadyTime output_moved() { return SteadyTime(SteadyTime::duration(last_output_moved.load())); }

// Past the deadline, when the output may next be found stalled; `at` itself before it. Requires
// the mutex and an armed deadline.
SteadyTime next_look_locked(const Deadline& armed, SteadyTime now) {
  if (now < *armed.at) return *armed.at;
  return std::min(std::max(output_moved() + STOP_OUTPUT_STALL, *armed.at), armed.latest);
}

// The keeper when no watch keeps the deadline: it waits for it, or for the disarming.
void keep_alone() {
  for (;;) {
    {
      auto& armed = deadline();
      std::lock_guard lock(armed.mutex);
      if (armed.disarmed) return;
    }
    pollfd fds[1] = {{stop_deadline_wake_fd(), POLLIN, 0}};
    if (::poll(fds, 1, stop_deadline_poll_timeout()) < 0 && errno != EINTR) return;
    drain_stop_deadline_wakes();
    end_process_past_stop_deadline();
  }
}

}  // namespace

void arm_stop_deadline(SteadyTime at, SteadyTime latest, StopEnd end) {
  auto& armed = deadline();
  bool kept_by_watch = false;
  {
    std::lock_guard lock(armed.mutex);
    if (armed.at || armed.disarmed) return;
    armed.at = at;
    armed.latest = std::max(at, latest);
    armed.end = std::move(end);
    kept_by_watch = armed.kept_by_watch;
  }
  wake_keeper();
  if (!kept_by_watch) {
    // Refused: nothing keeps the deadline, and the stop ends as its own waits allow.
    [[maybe_unused]] const bool started = start_detached_thread(STOP_DEADLINE_THREAD_NAME, keep_alone);
  }
}

void note_stop_output_moved() { last_output_moved.store(steady_now().time_since_epoch().count()); }

void disarm_stop_deadline() {
  auto& armed = deadline();
  {
    std::lock_guard lock(armed.mutex);
    armed.disarmed = true;
  }
  wake_keeper();
}

void keep_stop_deadline_on_watch(bool kept) {
  auto& armed = deadline();
  std::lock_guard lock(armed.mutex);
  armed.kept_by_watch = kept;
}

int stop_deadline_wake_fd() {
  const Pipe* pipe = wake_pipe();
  return pipe != nullptr ? pipe->read_end.get() : -1;
}

void drain_stop_deadline_wakes() {
  const int fd = stop_deadline_wake_fd();
  if (fd < 0) return;
  std::array<char, 64> bytes{};
  for (;;) {
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

int stop_deadline_poll_timeout() {
  std::optional<SteadyTime> next;
  {
    auto& armed = deadline();
    std::lock_guard lock(armed.mutex);
    if (!armed.disarmed && armed.at) next = next_look_locked(armed, steady_now());
  }
  if (!next) return stop_deadline_wake_fd() < 0 ? static_cast<int>(WAKELESS_LOOK.count()) : -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - steady_now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, LONGEST_WAIT.count()));
}

void end_process_past_stop_deadline() {
  auto& armed = deadline();
  std::unique_lock lock(armed.mutex);
  if (armed.disarmed || !armed.at) return;
  const auto now = steady_now();
  if (now < *armed.at) return;
  if (now < armed.latest && now < output_moved() + STOP_OUTPUT_STALL) return;
  // The lock stays held: a normal end that comes now waits in disarm_stop_deadline for good, so
  // the fatal error line is never written twice.
  lock.release();
  kill_every_process(now + STOP_AT_ONCE_REAP_WAIT);
  if (armed.end.fatal_error) write_fatal_error_line(*armed.end.fatal_error);
  ::_exit(armed.end.status);
}

}  // namespace marvolt::os
