/*
 * Locates the project on disk from the open paths: the root comes from the first path, then the
 * nearest configuration file upwards is found along with its modification time. It also lists the
 * project files by a walk filtered by extension, sorted and with duplicate paths removed.
 */
#include "server/workspace/project_layout.h"

#include <algorithm>
#include <utility>

#include "analyser/analyser.h"
#include "platform/os/paths.h"

namespace marvolt::workspace {

std::optional<ProjectRoot> project_root_for_paths(const OpenPaths& open_paths) {
  if (open_paths.empty()) return std::nullopt;
  const std::string& first = open_paths.front().path;
  ProjectRoot result;
  if (auto root = analyser::discover_project_root(first)) {
    result.root = std::move(*root);
  } else {
    // With no project marker found, the root is the first path's directory, or "." when that path
    // has no parent.
    result.root = os::parent_path(first).value_or(".");
  }
  if (auto config = find_config_upward(result.root)) {
    // A configuration file whose metadata cannot be read is left out entirely, so config_path and
    // config_stamp are set together or not at all.
    if (const auto stat = os::stat_path(*config)) {
      result.config_path = std::move(config);
      result.config_stamp = stat->modified;
    }
  }
  return result;
}

std::optional<std::string> find_config_upward(std::string_view directory) {
  std::optional<std::string> current{std::string(directory)};
  while (current) {
    auto candidate = os::join_path(*current, CONFIG_FILE_NAME);
    const auto stat = os::stat_path(candidate);
    if (stat && stat->kind != os::FileKind::Directory) return candidate;
    // Ends when parent_path gives no parent, after the topmost directory was tried.
    current = os::parent_path(*current);
  }
  return std::nullopt;
}

std::vector<os::WalkedFile> walk_project_files(std::string_view directory) {
  auto files = os::walk_files(directory, has_project_extension);
  const auto in_path_order = [](const os::WalkedFile& a, const os::WalkedFile& b) {
    return os::path_less(a.path, b.path);
  };
  // A walk that lists each directory's names in byte order yields path order already.
  if (!std::is_sorted(files.begin(), files.end(), in_path_order)) std::sort(files.begin(), files.end(), in_path_order);
  const auto same_path = [](const os::WalkedFile& a, const os::WalkedFile& b) { return os::paths_equal(a.path, b.path); };
  // std::unique keeps the first of each run of equal paths, which the sort has made adjacent.
  files.erase(std::unique(files.begin(), files.end(), same_path), files.end());
  return files;
}

bool has_project_extension(std::string_view name) {
  if (name == "..") return false;
  const size_t dot = name.rfind('.');
  // For example, ".mrv" has its dot at 0 and so no extension, while "a.b.mrv" gives "mrv".
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == PROJECT_FILE_EXTENSION;
}

}  // namespace marvolt::workspace
