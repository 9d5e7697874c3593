#include "platform/os/process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace marvolt::os {
namespace {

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

}  // namespace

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
  SpawnedProcess spawned;
  spawned.process.pid = pid;
  spawned.stdin_pipe = std::move(std::get<Pipe>(to_child).write_end);
  spawned.stdout_pipe = std::move(std::get<Pipe>(from_child).read_end);
  // The child's ends close here, in the server, when the pipes go out of scope.
  return spawned;
}

OsStatus kill_process(const Process& process) {
  if (process.reaped || process.pid <= 0) return std::monostate{};
  if (::kill(process.pid, SIGKILL) != 0 && errno != ESRCH) return OsError{"kill", errno, {}};
  return std::monostate{};
}

OsResult<int> wait_process(Process& process) {
  if (process.reaped || process.pid <= 0) return OsError{"waitpid", ECHILD, {}};
  for (;;) {
    int status = 0;
    const pid_t rc = ::waitpid(process.pid, &status, 0);
    if (rc < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      if (code == ECHILD) process.reaped = true;
      return OsError{"waitpid", code, {}};
    }
    process.reaped = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
  }
}

void kill_and_reap(Process& process) {
  [[maybe_unused]] const auto killed = kill_process(process);
  [[maybe_unused]] const auto waited = wait_process(process);
}

}  // namespace marvolt::os
