// Executable lookup on the search path, as a shell would find a bare command name. Used to
// decide which child language server exists before one is started.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marvolt::os {

// The first "{dir}/{name}" over the directories of `search_path` (":"-separated; an empty
// entry means the current directory, as for execvp) that is a regular file (links followed)
// which we may execute. Nothing for an empty name, a name holding "/" or a NUL byte, or an
// empty search path.
std::optional<std::string> find_executable_in(std::string_view name, std::string_view search_path);

// find_executable_in over the PATH environment variable; nothing when PATH is unset.
std::optional<std::string> find_executable(std::string_view name);

}  // namespace marvolt::os
