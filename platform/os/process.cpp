#include "platform/os/process.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <vector>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/executable_lookup.h"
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

// Where a program without a "/" is looked for when PATH is unset, as glibc's execvp does.
constexpr const char* DEFAULT_SEARCH_PATH = "/bin:/usr/bin";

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

// What the new process needs between fork and exec, all made before the fork: the new process
// may call only async-signal-safe functions there, since another thread of the server may have
// held a lock (malloc's among them) at the moment of the fork.
struct ExecPlan {
  std::string path;  // the program's file
  std::vector<char*> argv;
  pid_t parent = -1;
  int input = -1;   // becomes the standard input
  int output = -1;  // becomes the standard output
  int report = -1;  // where a failure before the program runs is told
};

// The steps of the new process that may fail, told to the server through the report pipe.
enum class ExecStep : int { Dup, ParentDeath, Exec };

struct ExecFailure {
  ExecStep step = ExecStep::Exec;
  int code = 0;
};

const char* exec_step_name(ExecStep step) {
  switch (step) {
    case ExecStep::Dup:
      return "dup2";
    case ExecStep::ParentDeath:
      return "prctl";
    case ExecStep::Exec:
      return "execve";
  }
  return "execve";
}

[[noreturn]] void fail_in_child(const ExecPlan& plan, ExecStep step) {
  const ExecFailure failure{step, errno};
  [[maybe_unused]] const ssize_t written = ::write(plan.report, &failure, sizeof failure);
  ::_exit(127);
}

// The new process's life until its program runs (async-signal-safe calls only; see ExecPlan).
[[noreturn]] void become_program(const ExecPlan& plan) {
  // Every signal is blocked here (see spawn_process). The server's handlers would run on this copy
  // of it once they are let through (the stop watch's would write to the server's own pipe), so
  // they go back to the default first; exec would reset them anyway. The server ignores SIGPIPE,
  // and an ignored signal stays ignored across exec: the program gets the default back, as one
  // started from a shell would have it. Other ignored signals stay ignored, as a shell leaves them.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    const bool handled = current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
    if (handled || signal == SIGPIPE) ::sigaction(signal, &default_action, nullptr);
  }
  // The pipe ends are all above 2 and close-on-exec (make_pipe), so dup2 gives the program
  // exactly its two standard streams and nothing else of ours.
  if (::dup2(plan.input, 0) < 0 || ::dup2(plan.output, 1) < 0) fail_in_child(plan, ExecStep::Dup);
  // The system ends the program when the server dies, however it dies (SIGKILL, a signal it does
  // not handle), so that it never outlives the server; Linux sends it when the forking thread
  // ends, and that thread waits in spawn_process until the exec. SIGKILL: the server's orderly
  // end has not happened then, and a program deaf to the end of its input and to SIGTERM goes
  // all the same.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(plan, ExecStep::ParentDeath);
  // A server that died before the line above left no signal to send: this process goes now.
  if (::getppid() != plan.parent) ::_exit(127);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ::execve(plan.path.c_str(), plan.argv.data(), environ);
  fail_in_child(plan, ExecStep::Exec);
}

// The failure the new process told before its program could run; none once its program runs
// (the report pipe, close-on-exec, then ends without a word).
std::optional<ExecFailure> read_exec_failure(int report) {
  ExecFailure failure;
  auto* bytes = reinterpret_cast<char*>(&failure);
  size_t got = 0;
  while (got < sizeof failure) {
    const ssize_t n = ::read(report, bytes + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof failure) return std::nullopt;
  return failure;
}

// The file a program names: itself when it holds a "/", else the first match on PATH (the
// system's default search path when PATH is unset, as execvp has it).
std::optional<std::string> program_file(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* search_path = std::getenv("PATH");
  return find_executable_in(program, search_path != nullptr ? search_path : DEFAULT_SEARCH_PATH);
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
  if (program_text.empty() || program_text.find('\0') != std::string::npos) return OsError{"execve", ENOENT, {}};
  std::vector<std::string> owned_args;
  owned_args.reserve(args.size() + 1);
  owned_args.push_back(program_text);
  for (const auto& arg : args) {
    // An argument cannot hold a NUL byte; it would be cut there silently otherwise.
    if (arg.find('\0') != std::string::npos) return OsError{"execve", EINVAL, {}};
    owned_args.push_back(arg);
  }
  auto path = program_file(program_text);
  if (!path) return OsError{"execve", ENOENT, {}};

  auto to_child = make_pipe();
  if (auto* error = std::get_if<OsError>(&to_child)) return *error;
  auto from_child = make_pipe();
  if (auto* error = std::get_if<OsError>(&from_child)) return *error;
  auto report = make_pipe();
  if (auto* error = std::get_if<OsError>(&report)) return *error;
  // Made before the process, so that no failure leaves a process behind unwatched.
  auto waker = make_waker();
  if (auto* error = std::get_if<OsError>(&waker)) return *error;
  auto ended = std::make_shared<Waker>(std::move(std::get<Waker>(waker)));

  ExecPlan plan;
  plan.path = std::move(*path);
  plan.argv.reserve(owned_args.size() + 1);
  for (auto& arg : owned_args) plan.argv.push_back(arg.data());
  plan.argv.push_back(nullptr);
  plan.parent = ::getpid();
  plan.input = std::get<Pipe>(to_child).read_end.get();
  plan.output = std::get<Pipe>(from_child).write_end.get();
  plan.report = std::get<Pipe>(report).write_end.get();

  // Blocked across the fork, so that no handler of the server runs in the new process before
  // become_program has put the defaults back.
  sigset_t every_signal;
  sigfillset(&every_signal);
  sigset_t mask_before;
  ::pthread_sigmask(SIG_SETMASK, &every_signal, &mask_before);
  const pid_t pid = ::fork();
  if (pid == 0) become_program(plan);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
  if (pid < 0) return OsError{"fork", fork_error, {}};
  // The new process holds the only write end left: the read ends when its program runs.
  std::get<Pipe>(report).write_end.reset();
  if (const auto failure = read_exec_failure(std::get<Pipe>(report).read_end.get())) {
    [[maybe_unused]] const auto reaped = reap(pid);
    return OsError{exec_step_name(failure->step), failure->code, {}};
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
