// What the system shows of a process by its pid, for tests that check that a child is neither
// left running nor left a zombie: its state letter in /proc, its standard input, the children
// and the threads of this process.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace marvolt::testing_support {

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z' for a zombie, ...); none once nothing of
// the process is left.
inline std::optional<char> process_state(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  // The command name in parentheses may hold spaces and parentheses itself: the state follows
  // the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  return text[close + 2];
}

// Waits until nothing of the process is left; false when something still is after `limit`
// (a guard against a hung test, not a measure of speed).
inline bool becomes_gone(int pid, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (process_state(pid)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits until the process's standard input is /dev/null (the fake child's "close-input" step has
// run); false when it is not after `limit`.
inline bool input_becomes_closed(int pid, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  const std::filesystem::path input = "/proc/" + std::to_string(pid) + "/fd/0";
  for (;;) {
    std::error_code error;
    if (std::filesystem::read_symlink(input, error) == "/dev/null") return true;
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The number of this process's threads named `name`, as the kernel keeps a name: cut to 15 bytes.
inline size_t threads_named(std::string_view name) {
  const std::string kept(name.substr(0, 15));
  size_t count = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == kept) ++count;
  }
  return count;
}

// The pids of the children of the process whose /proc folder is `process`, started from any of
// its threads; none once it has gone.
inline std::vector<int> children_in(const std::filesystem::path& process) {
  std::vector<int> children;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
    std::ifstream listing(task.path() / "children");
    int pid = 0;
    while (listing >> pid) children.push_back(pid);
  }
  return children;
}

inline std::vector<int> children_of_this_process() { return children_in("/proc/self"); }

inline std::vector<int> children_of(int pid) { return children_in("/proc/" + std::to_string(pid)); }

}  // namespace marvolt::testing_support
