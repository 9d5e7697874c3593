#include "platform/os/process.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/thread.h"

extern char** environ;

namespace marvolt::os {

struct Process::Watch {
  Watch(pid_t id, std::shared_ptr<Waker> end_signal) : pid(id), ended_signal(std::move(end_signal)) {}
  const pid_t pid;
  // Fired after `status` is set, so whoever wakes on it finds the process reaped.
  const std::shared_ptr<Waker> ended_signal;
  std::mutex mutex;
  std::condition_variable ended;
  // Set once, by the watcher, in the same hold of `mutex` in which it reaps the process: while
  // it is empty the pid is the process's own (at worst a zombie), so a signal sent under the
  // lock can never reach another process that took the pid over.
  std::optional<OsResult<int>> status;
};

namespace {

// The watches of the processes started here, for kill_every_process. Made once and never
// destroyed: a stop may come while the program's statics are being destroyed.
struct Started {
  std::mutex mutex;
  std::vector<std::weak_ptr<Process::Watch>> watches;
};

Started& started_processes() {
  static auto* started = new Started;
  return *started;
}

void remember_started(const std::shared_ptr<Process::Watch>& watch) {
  auto& started = started_processes();
  std::lock_guard lock(started.mutex);
  // Those whose every owner has gone are gone themselves (a Process ends its process when dropped).
  std::erase_if(started.watches, [](const auto& known) { return known.expired(); });
  started.watches.push_back(watch);
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  bool has_attributes = false;
  bool has_actions = false;
  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (has_actions) posix_spawn_file_actions_destroy(&actions);
    if (has_attributes) posix_spawnattr_destroy(&attributes);
  }
};

std::optional<OsError> prepare(SpawnSetup& setup, const Pipe& to_child, const Pipe& from_child) {
  if (int rc = posix_spawnattr_init(&setup.attributes)) return OsError{"posix_spawnattr_init", rc, {}};
  setup.has_attributes = true;
  // The server ignores SIGPIPE, and an ignored signal stays ignored across exec: give the child
  // the default back, as a program started from a shell would have it. The mask is emptied
  // for the same reason.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t empty;
  sigemptyset(&empty);
  if (int rc = posix_spawnattr_setsigdefault(&setup.attributes, &defaults)) {
    return OsError{"posix_spawnattr_setsigdefault", rc, {}};
  }
  if (int rc = posix_spawnattr_setsigmask(&setup.attributes, &empty)) {
    return OsError{"posix_spawnattr_setsigmask", rc, {}};
  }
  if (int rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)) {
    return OsError{"posix_spawnattr_setflags", rc, {}};
  }
  if (int rc = posix_spawn_file_actions_init(&setup.actions)) {
    return OsError{"posix_spawn_file_actions_init", rc, {}};
  }
  setup.has_actions = true;
  // The pipe ends are all above 2 and close-on-exec (make_pipe), so dup2 gives the child
  // exactly its two standard streams and nothing else of ours.
  if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, to_child.read_end.get(), 0)) {
    return OsError{"posix_spawn_file_actions_adddup2", rc, {}};
  }
  if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, from_child.write_end.get(), 1)) {
    return OsError{"posix_spawn_file_actions_adddup2", rc, {}};
  }
  return std::nullopt;
}

// Reaps `pid`, which has ended, and decodes its status.
OsResult<int> reap(pid_t pid) {
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      return OsError{"waitpid", errno, {}};
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
  }
}

// The watcher's whole life: it waits for the process to end without reaping it (WNOWAIT), then
// reaps it under the lock. A failed wait (the status was taken elsewhere) ends the watch too.
void watch_until_ended(Process::Watch& watch) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(watch.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(watch.mutex);
    watch.status = reap(watch.pid);
  }
  watch.ended.notify_all();
  watch.ended_signal->fire();
}

OsStatus send_signal(Process::Watch* watch, int signal) {
  if (watch == nullptr) return std::monostate{};
  std::lock_guard lock(watch->mutex);
  if (watch->status) return std::monostate{};
  if (::kill(watch->pid, signal) != 0 && errno != ESRCH) return OsError{"kill", errno, {}};
  return std::monostate{};
}

}  // namespace

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    if (!has_ended(*this)) end_process(*this);
    watch_ = std::move(other.watch_);
  }
  return *this;
}

Process::~Process() {
  if (!has_ended(*this)) end_process(*this);
}

int Process::pid() const { return watch_ ? watch_->pid : -1; }

OsResult<SpawnedProcess> spawn_process(std::string_view program, const std::vector<std::string>& args) {
  const std::string program_text(program);
  if (program_text.empty() || program_text.find('\0') != std::string::npos) {
    return OsError{"posix_spawnp", ENOENT, {}};
  }
  auto to_child = make_pipe();
  if (auto* error = std::get_if<OsError>(&to_child)) return *error;
  auto from_child = make_pipe();
  if (auto* error = std::get_if<OsError>(&from_child)) return *error;
  const Pipe& in = std::get<Pipe>(to_child);
  const Pipe& out = std::get<Pipe>(from_child);

  // Made before the process, so that no failure leaves a process behind unwatched.
  auto waker = make_waker();
  if (auto* error = std::get_if<OsError>(&waker)) return *error;
  auto ended = std::make_shared<Waker>(std::move(std::get<Waker>(waker)));

  SpawnSetup setup;
  if (auto error = prepare(setup, in, out)) return *error;

  std::vector<std::string> owned_args;
  owned_args.reserve(args.size() + 1);
  owned_args.push_back(program_text);
  for (const auto& arg : args) {
    // An argument cannot hold a NUL byte; it would be cut there silently otherwise.
    if (arg.find('\0') != std::string::npos) return OsError{"posix_spawnp", EINVAL, {}};
    owned_args.push_back(arg);
  }
  std::vector<char*> argv;
  argv.reserve(owned_args.size() + 1);
  for (auto& arg : owned_args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // glibc reports a failed exec (not found, not executable) as this call's result.
  if (int rc = posix_spawnp(&pid, program_text.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)) {
    return OsError{"posix_spawnp", rc, {}};
  }
  auto watch = std::make_shared<Process::Watch>(pid, ended);
  if (!start_detached_thread(PROCESS_WATCH_THREAD_NAME, [watch] { watch_until_ended(*watch); })) {
    // Unwatched, nothing would reap it when it dies; it has done nothing yet, so it goes at once.
    ::kill(pid, SIGKILL);
    [[maybe_unused]] const auto reaped = reap(pid);
    return OsError{"pthread_create", EAGAIN, {}};
  }
  remember_started(watch);
  SpawnedProcess spawned;
  spawned.process = Process(std::move(watch));
  spawned.stdin_pipe = std::move(std::get<Pipe>(to_child).write_end);
  spawned.stdout_pipe = std::move(std::get<Pipe>(from_child).read_end);
  spawned.ended = std::move(ended);
  // The child's ends close here, in the server, when the pipes go out of scope.
  return spawned;
}

bool has_ended(const Process& process) {
  const auto& watch = process.watch();
  if (!watch) return true;
  std::lock_guard lock(watch->mutex);
  return watch->status.has_value();
}

OsStatus terminate_process(const Process& process) { return send_signal(process.watch().get(), SIGTERM); }

OsStatus kill_process(const Process& process) { return send_signal(process.watch().get(), SIGKILL); }

void kill_every_process(SteadyTime reaped_by) {
  std::vector<std::shared_ptr<Process::Watch>> running;
  {
    auto& started = started_processes();
    std::lock_guard lock(started.mutex);
    for (const auto& known : started.watches) {
      if (auto watch = known.lock()) running.push_back(std::move(watch));
    }
  }
  for (const auto& watch : running) {
    [[maybe_unused]] const auto killed = send_signal(watch.get(), SIGKILL);
  }
  for (const auto& watch : running) {
    std::unique_lock lock(watch->mutex);
    watch->ended.wait_until(lock, reaped_by, [&] { return watch->status.has_value(); });
  }
}

OsResult<int> wait_process(const Process& process) {
  const auto& watch = process.watch();
  if (!watch) return OsError{"waitpid", ECHILD, {}};
  std::unique_lock lock(watch->mutex);
  watch->ended.wait(lock, [&] { return watch->status.has_value(); });
  return *watch->status;
}

std::optional<OsResult<int>> wait_process_until(const Process& process, SteadyTime deadline) {
  const auto& watch = process.watch();
  if (!watch) return OsResult<int>(OsError{"waitpid", ECHILD, {}});
  std::unique_lock lock(watch->mutex);
  if (!watch->ended.wait_until(lock, deadline, [&] { return watch->status.has_value(); })) return std::nullopt;
  return *watch->status;
}

OsResult<int> end_process(Process& process, std::chrono::milliseconds grace) {
  if (auto status = wait_process_until(process, steady_now() + grace)) return *status;
  [[maybe_unused]] const auto terminated = terminate_process(process);
  if (auto status = wait_process_until(process, steady_now() + grace)) return *status;
  [[maybe_unused]] const auto killed = kill_process(process);
  return wait_process(process);
}

ProcessEnding end_process_apart(Process process, std::chrono::milliseconds grace) {
  ProcessEnding ending{std::make_shared<Process>(std::move(process)), std::nullopt};
  ending.ending = start_thread(PROCESS_ENDING_THREAD_NAME, [process = ending.process, grace] {
    [[maybe_unused]] const auto status = end_process(*process, grace);
  });
  if (!ending.ending) {
    [[maybe_unused]] const auto status = end_process(*ending.process, grace);
  }
  return ending;
}

}  // namespace marvolt::os
