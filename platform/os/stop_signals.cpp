#include "platform/os/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "platform/os/stop_deadline.h"
#include "platform/os/thread.h"

namespace marvolt::os {

namespace {

constexpr std::array<int, 3> STOP_SIGNALS = {SIGTERM, SIGINT, SIGHUP};

// The write end of the self-pipe while a watch lives, else -1. A lock-free atomic is the one kind
// of shared variable a handler may read.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> signal_pipe_write{-1};

std::atomic<bool> watch_lives{false};

extern "C" void on_stop_signal(int signal) {
  const int saved = errno;
  const int fd = signal_pipe_write.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    // Non-blocking: with the pipe full, the signals already in it say enough.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

// The self-pipe, made once and never closed: a handler running on another thread may still be
// about to write to it when a watch ends. Both ends are non-blocking.
OsResult<const Pipe*> signal_pipe() {
  static std::mutex mutex;
  static const Pipe* made = nullptr;
  std::lock_guard lock(mutex);
  if (made != nullptr) return made;
  auto pipe = make_pipe();
  if (auto* error = std::get_if<OsError>(&pipe)) return *error;
  auto& ends = std::get<Pipe>(pipe);
  for (const Fd* end : {&ends.read_end, &ends.write_end}) {
    auto status = set_non_blocking(end->get());
    if (auto* error = std::get_if<OsError>(&status)) return *error;
  }
  made = new Pipe(std::move(ends));  // kept for the process's life, see above
  return made;
}

// Signal numbers waiting in the pipe, each handed to `on_signal`, until the pipe is empty.
void hand_on_waiting(int fd, const std::function<void(int)>& on_signal) {
  std::array<unsigned char, 64> bytes{};
  for (;;) {
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      if (on_signal) on_signal(bytes[static_cast<size_t>(i)]);
    }
  }
}

// The watch also keeps the stop's deadline: it waits on nothing else, so no wait elsewhere in the
// server can hold a stop up.
void watch_until_stopped(int fd, const Waker& stop, const std::function<void(int)>& on_signal) {
  for (;;) {
    pollfd fds[3] = {{fd, POLLIN, 0}, {stop.wait_fd(), POLLIN, 0}, {stop_deadline_wake_fd(), POLLIN, 0}};
    if (::poll(fds, 3, stop_deadline_poll_timeout()) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    drain_stop_deadline_wakes();
    hand_on_waiting(fd, on_signal);
    end_process_past_stop_deadline();
  }
}

}  // namespace

struct StopSignalWatch::State {
  explicit State(Waker waker) : stop(std::move(waker)) {}
  Waker stop;
  std::optional<std::jthread> thread;
  std::array<struct sigaction, STOP_SIGNALS.size()> previous{};
  std::array<bool, STOP_SIGNALS.size()> installed{};  // which of STOP_SIGNALS carry our handler

  // Puts the previous actions back first, so that no signal is left in the pipe for nobody.
  ~State() {
    for (size_t i = 0; i < STOP_SIGNALS.size(); ++i) {
      if (installed[i]) ::sigaction(STOP_SIGNALS[i], &previous[i], nullptr);
    }
    signal_pipe_write.store(-1);
    keep_stop_deadline_on_watch(false);
    stop.fire();
    if (thread) thread->join();
    watch_lives.store(false);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

std::string signal_name(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

void stop_at_once(int signal) {
  kill_every_process(steady_now() + STOP_AT_ONCE_REAP_WAIT);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // An unblocked signal that a thread raises for itself is taken before raise returns.
  ::raise(signal);
  // A signal whose default action does not end a process ends it all the same.
  ::_exit(128 + signal);
}

StopSignalWatch::StopSignalWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
StopSignalWatch::StopSignalWatch(StopSignalWatch&& other) noexcept = default;
StopSignalWatch& StopSignalWatch::operator=(StopSignalWatch&& other) noexcept = default;
StopSignalWatch::~StopSignalWatch() = default;

OsResult<StopSignalWatch> watch_stop_signals(std::function<void(int)> on_signal) {
  [[maybe_unused]] const bool other_lives = watch_lives.exchange(true);
  assert(!other_lives);
  auto pipe = signal_pipe();
  auto waker = make_waker();
  if (std::holds_alternative<OsError>(pipe) || std::holds_alternative<OsError>(waker)) {
    watch_lives.store(false);
    if (auto* error = std::get_if<OsError>(&pipe)) return *error;
    return std::get<OsError>(waker);
  }
  const Pipe& self = *std::get<const Pipe*>(pipe);
  // What a signal of an earlier watch may have left is nobody's now.
  hand_on_waiting(self.read_end.get(), nullptr);
  auto state = std::make_unique<StopSignalWatch::State>(std::move(std::get<Waker>(waker)));
  state->thread = start_thread(STOP_SIGNALS_THREAD_NAME,
                               [fd = self.read_end.get(), &stop = state->stop, on_signal = std::move(on_signal)] {
                                 watch_until_stopped(fd, stop, on_signal);
                               });
  if (!state->thread) return OsError{"pthread_create", EAGAIN, {}};
  keep_stop_deadline_on_watch(true);
  signal_pipe_write.store(self.write_end.get());
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Calls that a signal interrupts go on by themselves, in code of ours and in the libraries'.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < STOP_SIGNALS.size(); ++i) {
    // Whoever started the process ignored it on purpose (`nohup` SIGHUP, a shell's background job
    // SIGINT), and a signal ignored at the start stays ignored, as POSIX asks of its utilities.
    if (::sigaction(STOP_SIGNALS[i], nullptr, &state->previous[i]) != 0) return OsError{"sigaction", errno, {}};
    if (state->previous[i].sa_handler == SIG_IGN) continue;
    if (::sigaction(STOP_SIGNALS[i], &action, nullptr) != 0) return OsError{"sigaction", errno, {}};
    state->installed[i] = true;
  }
  return StopSignalWatch(std::move(state));
}

}  // namespace marvolt::os
