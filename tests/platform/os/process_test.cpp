#include "platform/os/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace marvolt::os {
namespace process_test {
namespace {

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
  EXPECT_TRUE(child.process.reaped);
  // A reaped process is never signalled again, and waiting again is an error.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(kill_process(child.process)));
  EXPECT_TRUE(std::holds_alternative<OsError>(wait_process(child.process)));
}

TEST(Process, ArgumentsArePassedInOrder) {
  SpawnedProcess child = spawn("printf", {"%s|%s|", "a b", ""});
  EXPECT_EQ(read_all(child.stdout_pipe.get()), "a b||");
  kill_and_reap(child.process);
}

TEST(Process, KillEndsARunningChild) {
  SpawnedProcess child = spawn("sleep", {"600"});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(kill_process(child.process)));
  auto status = wait_process(child.process);
  ASSERT_TRUE(std::holds_alternative<int>(status));
  EXPECT_EQ(std::get<int>(status), 128 + SIGKILL);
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
  kill_and_reap(child.process);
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
