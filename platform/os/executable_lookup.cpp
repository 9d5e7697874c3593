/*
 * Walks the colon-separated search path entry by entry and builds each candidate as the directory,
 * a "/" and the name. It returns the first candidate that stat reports as a regular file and that
 * access allows to be executed.
 */
#include "platform/os/executable_lookup.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace marvolt::os {
namespace {

bool is_executable_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_executable_in(std::string_view name, std::string_view search_path) {
  if (name.empty() || search_path.empty()) return std::nullopt;
  // A name with "/" is not looked up on the path, and a NUL would cut the C string handed to stat.
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  size_t start = 0;
  for (;;) {
    const size_t colon = search_path.find(':', start);
    const std::string_view dir =
        search_path.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    // An entry holding NUL is skipped. An empty entry became "." above, so back() always has a
    // character to read.
    if (candidate.find('\0') == std::string::npos) {
      if (candidate.back() != '/') candidate.push_back('/');
      candidate.append(name);
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    start = colon + 1;
  }
}

std::optional<std::string> find_executable(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  return find_executable_in(name, path);
}

}  // namespace marvolt::os
