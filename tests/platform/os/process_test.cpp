#include "platform/os/process.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/os/thread.h"
#include "tests/support/processes.h"

namespace marvolt::os {
namespace process_test {
namespace {

using namespace std::chrono_literals;
using testing_support::becomes_gone;
using testing_support::children_of_this_process;
using testing_support::process_state;

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    auto n = read_some(fd, buffer);
    if (!std::holds_alternative<size_t>(n) || std::get<size_t>(n) == 0) return out;
    out.append(buffer, std::get<size_t>(n));
  }
}

SpawnedProcess spawn(std::string_view program, const std::vector<std::string>& args) {
  auto spawned = spawn_process(program, args);
  if (auto* error = std::get_if<OsError>(&spawned)) {
    ADD_FAILURE() << os_error_message(*error);
    return {};
  }
  return std::move(std::get<SpawnedProcess>(spawned));
}

TEST(Process, CatEchoesAndExits) {
  SpawnedProcess child = spawn("cat", {});
  ASSERT_TRUE(std::holds_alternative<std::monostate>(write_all(child.stdin_pipe.get(), "hello\n")));
  child.stdin_pipe.reset();
  EXPECT_EQ(read_all(child.stdout_pipe.get()), "hello\n");
  auto status = wait_process(child.process);
  ASSERT_TRUE(std::holds_alternative<int>(status));
  EXPECT_EQ(std::get<int>(status), 0);
  EXPECT_TRUE(has_ended(child.process));
  // A reaped process is never signalled again, and waiting again gives the same status.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(kill_process(child.process)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(terminate_process(child.process)));
  EXPECT_EQ(wait_process(child.process), OsResult<int>(0));
}

TEST(Process, ArgumentsArePassedInOrder) {
  SpawnedProcess child = spawn("printf", {"%s|%s|", "a b", ""});
  EXPECT_EQ(read_all(child.stdout_pipe.get()), "a b||");
  EXPECT_EQ(wait_process(child.process), OsResult<int>(0));
}

// Nobody waits for it, yet it is reaped as it dies: no zombie stays behind.
TEST(Process, ProcessThatDiesIsReapedAtOnce) {
  SpawnedProcess child = spawn("sh", {"-c", "exit 3"});
  const int pid = child.process.pid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(becomes_gone(pid)) << "state " << process_state(pid).value_or('?');
  EXPECT_TRUE(has_ended(child.process));
  EXPECT_EQ(wait_process(child.process), OsResult<int>(3));
}

// Each step of the polite end, and the one that ends each kind of process. Every process first
// says it is ready, so that none is signalled before it has set itself up.
TEST(Process, EndingGoesFromTheEndOfInputToTerminateToKill) {
  struct Case {
    const char* name;
    const char* script;
    int want;
  };
  const Case cases[] = {
      {"exits at the end of its input", "echo ready; cat", 0},
      {"ends at SIGTERM", "echo ready; exec sleep 600", 128 + SIGTERM},
      // An ignored signal stays ignored across exec.
      {"ignores SIGTERM", "trap '' TERM; echo ready; exec sleep 600", 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnedProcess child = spawn("sh", {"-c", c.script});
    char ready[6] = {};
    ASSERT_EQ(read_some(child.stdout_pipe.get(), ready), OsResult<size_t>(size_t{6}));
    EXPECT_EQ(wait_process_until(child.process, steady_now() + 10ms), std::nullopt);
    EXPECT_FALSE(has_ended(child.process));
    const int pid = child.process.pid();
    child.stdin_pipe.reset();
    EXPECT_EQ(end_process(child.process, 200ms), OsResult<int>(c.want));
    EXPECT_TRUE(has_ended(child.process));
    EXPECT_EQ(process_state(pid), std::nullopt);
  }
}

// The same ends, on a thread of their own: the caller goes on while a process that ignores its
// end of input is still being ended, and dropping what it got back waits for the end. Also when
// the system refuses the thread: then the end comes before the call returns.
TEST(Process, EndingApartLeavesTheCallerFreeAndItsDropWaits) {
  struct Case {
    const char* name;
    const char* script;
    int want;
    bool refuse_thread;
  };
  const Case cases[] = {
      {"ends at SIGTERM", "echo ready; exec sleep 600", 128 + SIGTERM, false},
      {"ignores SIGTERM", "trap '' TERM; echo ready; exec sleep 600", 128 + SIGKILL, false},
      {"ignores SIGTERM, no thread to spare", "trap '' TERM; echo ready; exec sleep 600", 128 + SIGKILL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnedProcess child = spawn("sh", {"-c", c.script});
    char ready[6] = {};
    ASSERT_EQ(read_some(child.stdout_pipe.get(), ready), OsResult<size_t>(size_t{6}));
    const int pid = child.process.pid();
    child.stdin_pipe.reset();
    {
      std::optional<RefuseThreadStarts> refuse;
      if (c.refuse_thread) refuse.emplace(0);
      ProcessEnding ending = end_process_apart(std::move(child.process), 200ms);
      ASSERT_TRUE(ending.process);
      EXPECT_EQ(has_ended(*ending.process), c.refuse_thread);
      EXPECT_EQ(ending.ending.has_value(), !c.refuse_thread);
      ProcessEnding moved = std::move(ending);
      EXPECT_EQ(wait_process(*moved.process), OsResult<int>(c.want));
    }
    EXPECT_EQ(process_state(pid), std::nullopt);
  }
  // No process: nothing to end.
  ProcessEnding none = end_process_apart(Process{});
  EXPECT_TRUE(has_ended(*none.process));
}

// Waits until `signal` fires; false when it has not after a guard against a hung test.
bool becomes_fired(const Waker& signal) {
  const auto give_up = steady_now() + 30s;
  while (!signal.fired()) {
    if (steady_now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A process that the child started keeps the child's output open when the child has gone, so
// the output's end does not tell that the child ended: `ended` does, once it has been reaped.
TEST(Process, EndedFiresWhenTheProcessEndsThoughItsOutputStaysOpen) {
  struct Case {
    const char* name;
    const char* ending;
    bool killed;  // the test kills it, after it said it was ready
    int want;
  };
  const Case cases[] = {
      {"exits", "exit 3", false, 3},
      {"is killed", "exec sleep 600", true, 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `cat` in the background reads the input that the test holds (fd 3 spares it the /dev/null
    // of a background job), so it keeps the output open until the test lets go of the input.
    SpawnedProcess child = spawn("sh", {"-c", std::string("exec 3<&0; cat <&3 3<&- & echo ready; ") + c.ending});
    ASSERT_TRUE(child.ended);
    char ready[6] = {};
    ASSERT_EQ(read_some(child.stdout_pipe.get(), ready), OsResult<size_t>(size_t{6}));
    if (c.killed) {
      EXPECT_FALSE(child.ended->fired());
      EXPECT_TRUE(std::holds_alternative<std::monostate>(kill_process(child.process)));
    }
    ASSERT_TRUE(becomes_fired(*child.ended));
    EXPECT_TRUE(has_ended(child.process)) << "fired before it was reaped";
    EXPECT_EQ(wait_process(child.process), OsResult<int>(c.want));
    pollfd output{child.stdout_pipe.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&output, 1, 0), 0) << "the output ended with the process: nothing held it";
  }
}

TEST(Process, DroppingARunningProcessEndsIt) {
  int pid = -1;
  {
    SpawnedProcess child = spawn("sleep", {"600"});
    pid = child.process.pid();
    ASSERT_TRUE(process_state(pid));
  }
  EXPECT_EQ(process_state(pid), std::nullopt);
  SpawnedProcess first = spawn("sleep", {"600"});
  const int replaced = first.process.pid();
  first.process = spawn("sleep", {"600"}).process;
  EXPECT_EQ(process_state(replaced), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(kill_process(first.process)));
  EXPECT_EQ(wait_process(first.process), OsResult<int>(128 + SIGKILL));
}

// The system ends a process when the thread that started it ends, the server's death included,
// even one deaf to SIGTERM that its owner never got to end; one whose starting thread lives on
// runs on.
TEST(Process, ProcessEndsWithTheThreadThatStartedIt) {
  struct Case {
    const char* name;
    bool starter_ends;
  };
  const Case cases[] = {
      {"the starting thread ends", true},
      {"the starting thread lives on", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnedProcess child;
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool may_end = false;
    std::thread starter([&] {
      SpawnedProcess spawned = spawn("sh", {"-c", "trap '' TERM; echo ready; exec sleep 600"});
      std::unique_lock lock(mutex);
      child = std::move(spawned);
      started = true;
      changed.notify_all();
      changed.wait(lock, [&] { return may_end; });
    });
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return started; });
    }
    const auto end_starter = [&] {
      {
        std::lock_guard lock(mutex);
        may_end = true;
      }
      changed.notify_all();
      starter.join();
    };
    char ready[6] = {};
    ASSERT_EQ(read_some(child.stdout_pipe.get(), ready), OsResult<size_t>(size_t{6}));
    if (c.starter_ends) {
      end_starter();
      // A guard against a hung test, not a measure: the kill comes as the thread ends.
      EXPECT_EQ(wait_process_until(child.process, steady_now() + 30s), OsResult<int>(128 + SIGKILL));
      continue;
    }
    EXPECT_EQ(wait_process_until(child.process, steady_now() + 200ms), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(kill_process(child.process)));
    EXPECT_EQ(wait_process(child.process), OsResult<int>(128 + SIGKILL));
    end_starter();
  }
}

// Without a watcher nothing would reap it: the process is not left behind.
TEST(Process, ProcessWithoutAWatcherIsNotStarted) {
  const auto before = children_of_this_process();
  {
    const RefuseThreadStarts refuse(0);
    EXPECT_TRUE(std::holds_alternative<OsError>(spawn_process("sleep", {"600"})));
  }
  EXPECT_EQ(children_of_this_process(), before);
}

TEST(Process, NoProcessHasEndedAndCannotBeWaitedFor) {
  Process none;
  EXPECT_EQ(none.pid(), -1);
  EXPECT_TRUE(has_ended(none));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(kill_process(none)));
  EXPECT_TRUE(std::holds_alternative<OsError>(wait_process(none)));
  EXPECT_TRUE(std::holds_alternative<OsError>(end_process(none)));
}

TEST(Process, KillEndsARunningChild) {
  SpawnedProcess child = spawn("sleep", {"600"});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(kill_process(child.process)));
  auto status = wait_process(child.process);
  ASSERT_TRUE(std::holds_alternative<int>(status));
  EXPECT_EQ(std::get<int>(status), 128 + SIGKILL);
}

// Every process still running goes at once, held directly or being ended apart, and is reaped
// before the call returns; one that has ended is left alone.
TEST(Process, KillEveryProcessEndsThemAllAtOnce) {
  SpawnedProcess held = spawn("sleep", {"600"});
  SpawnedProcess deaf = spawn("sh", {"-c", "trap '' TERM; echo ready; exec sleep 600"});
  char ready[6] = {};
  ASSERT_EQ(read_some(deaf.stdout_pipe.get(), ready), OsResult<size_t>(size_t{6}));
  ProcessEnding ending = end_process_apart(std::move(deaf.process), 60s);
  SpawnedProcess done = spawn("true", {});
  ASSERT_EQ(wait_process(done.process), OsResult<int>(0));
  kill_every_process(steady_now() + 30s);
  EXPECT_TRUE(has_ended(held.process));
  EXPECT_TRUE(has_ended(*ending.process));
  EXPECT_EQ(wait_process(held.process), OsResult<int>(128 + SIGKILL));
  EXPECT_EQ(wait_process(*ending.process), OsResult<int>(128 + SIGKILL));
  EXPECT_EQ(wait_process(done.process), OsResult<int>(0));
}

TEST(Process, MissingProgramIsAnError) {
  for (const char* program : {"marvolt-no-such-program", "/nonexistent/dir/prog", ""}) {
    SCOPED_TRACE(program);
    auto spawned = spawn_process(program, {});
    EXPECT_TRUE(std::holds_alternative<OsError>(spawned));
  }
}

// Descriptors of this process that any child inherits: 0 to 2 and whatever the test
// runner passed down without close-on-exec.
std::set<std::string> inheritable_descriptors() {
  std::set<std::string> out = {"0", "1", "2"};
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const std::string name = entry.path().filename().string();
    const int flags = ::fcntl(std::stoi(name), F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) out.insert(name);
  }
  return out;
}

TEST(Process, ChildHasDefaultSigpipeAndNoneOfOurDescriptors) {
  ignore_broken_pipe_signal();
  Pipe ours = std::get<Pipe>(make_pipe());
  const auto expected_fds = inheritable_descriptors();
  // The shell lists its own descriptors, which are the ones it inherited. It reads its signal
  // masks with builtins only: while it waits for a child of its own it blocks signals, so a
  // reader started from it could catch that transient mask.
  SpawnedProcess child = spawn(
      "sh", {"-c",
             "while read -r l; do case $l in SigIgn:*|SigBlk:*) echo \"$l\";; esac; done < /proc/$$/status; "
             "ls /proc/$$/fd"});
  std::istringstream lines(read_all(child.stdout_pipe.get()));
  EXPECT_EQ(wait_process(child.process), OsResult<int>(0));
  std::string line;
  std::set<std::string> fds;
  while (std::getline(lines, line)) {
    if (line.starts_with("SigIgn:") || line.starts_with("SigBlk:")) {
      const auto mask = std::stoull(line.substr(line.find_first_not_of(" \t", 7)), nullptr, 16);
      EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << line;
      if (line.starts_with("SigBlk:")) {
        EXPECT_EQ(mask, 0u) << line;
      }
      continue;
    }
    fds.insert(line);
  }
  EXPECT_EQ(fds, expected_fds);
  EXPECT_FALSE(fds.contains(std::to_string(ours.read_end.get())));
}

}  // namespace
}  // namespace process_test
}  // namespace marvolt::os
