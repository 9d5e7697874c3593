// The project root that imports without leading dots resolve against, and that the server
// gathers project files under: the nearest directory upwards that holds "pyproject.toml".
// Kept apart because it is the analyser's only look at the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marvolt::project {

// The entry whose presence marks a project root, whatever kind of entry it is.
inline constexpr std::string_view PROJECT_MARKER_NAME = "pyproject.toml";

// The search starts at `path` when its metadata says directory, else at its parent (none for
// a path without one). At each directory, the first whose joined "pyproject.toml" has readable
// metadata is the answer; otherwise the search moves to the parent and ends without a root
// when there is none. A bare relative name searches the working directory ("") and stops.
std::optional<std::string> discover_project_root(std::string_view path);

}  // namespace marvolt::project
