// Where the project lies on disk: its root, found from the open documents' paths and a
// "pyproject.toml" above them, the configuration file searched for from the root upwards, and
// the walk that lists the project's "mrv" files. Only metadata is read here; the texts are the
// project state's business.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "server/workspace/open_paths.h"

namespace marvolt::workspace {

inline constexpr std::string_view CONFIG_FILE_NAME = "marvolt.json";
inline constexpr std::string_view PROJECT_FILE_EXTENSION = "mrv";

struct ProjectRoot {
  std::string root;
  std::optional<std::string> config_path;        // the first marvolt.json from the root upwards
  os::SystemTime config_stamp = os::UNIX_EPOCH;  // its modification time (with config_path)
  bool operator==(const ProjectRoot&) const = default;
};

// The root of the open documents' project: from the first path (the front of `open_paths`,
// which come in path order), the nearest directory upwards holding "pyproject.toml", else that
// file's directory. Empty optional when no open document has a file path.
std::optional<ProjectRoot> project_root_for_paths(const OpenPaths& open_paths);

// The first CONFIG_FILE_NAME from `directory` upwards whose metadata is readable and which is
// not a directory; empty optional when none is.
std::optional<std::string> find_config_upward(std::string_view directory);

// The project files under `directory`, in path order, no two equal paths, each with the
// modification time the walk read (none when unknown): every entry that is not a directory and
// whose name has the extension "mrv" exactly. Unreadable directories and entries are skipped and
// the walk goes on; links to directories are not followed (so a link cycle cannot trap it); a
// link to a file counts as a file. An unreadable root gives no files.
std::vector<os::WalkedFile> walk_project_files(std::string_view directory);

// True when the part of `name` after its last "." is exactly "mrv"; a name whose only "." is
// its first character, and "..", have no extension.
bool has_project_extension(std::string_view name);

}  // namespace marvolt::workspace
