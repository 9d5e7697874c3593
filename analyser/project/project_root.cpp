#include "analyser/project/project_root.h"

#include "platform/os/paths.h"
#include "platform/os/files.h"

namespace marvolt::project {

std::optional<std::string> discover_project_root(std::string_view path) {
  const auto stat = os::stat_path(path);
  std::optional<std::string> directory;
  if (stat && stat->kind == os::FileKind::Directory) {
    directory = std::string(path);
  } else {
    directory = os::parent_path(path);
  }
  // Each step drops one component, so the walk ends after at most as many steps as the path has.
  while (directory) {
    if (os::stat_path(os::join_path(*directory, PROJECT_MARKER_NAME))) return directory;
    directory = os::parent_path(*directory);
  }
  return std::nullopt;
}

}  // namespace marvolt::project
