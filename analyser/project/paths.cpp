/*
 * Splits slash-separated path text into components (a root, a leading ".", "..", or a name),
 * dropping empty segments and any later ".", so that equality, ordering and hashing all work on
 * the component list rather than the spelling: "a//b/" and "a/./b" equal "a/b". ".." is kept as
 * its own component and never cancels a name. parent_path rebuilds text from the components, and
 * join_path appends one name to a directory.
 */
#include "analyser/project/paths.h"

#include <algorithm>
#include <cassert>
#include <functional>

namespace marvolt::project {

std::vector<PathComponent> path_components(std::string_view path) {
  std::vector<PathComponent> components;
  size_t pos = 0;
  if (path.starts_with('/')) components.push_back({ComponentKind::Root, {}});
  while (pos < path.size()) {
    const size_t slash = path.find('/', pos);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view name = path.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty()) continue;
    if (name == ".") {
      // Only a "." that opens a relative path means something ("./a" is not "a" to a shell
      // looking up programs); everywhere else it is a no-op.
      if (components.empty() && end == name.size()) components.push_back({ComponentKind::Current, {}});
      continue;
    }
    if (name == "..") {
      components.push_back({ComponentKind::Parent, {}});
      continue;
    }
    components.push_back({ComponentKind::Name, name});
  }
  return components;
}

namespace {

int compare_components(const PathComponent& a, const PathComponent& b) {
  // Components of different kinds order by their kinds' declared order, whatever their names are.
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  const int order = a.name.compare(b.name);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

bool paths_equal(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

bool path_less(std::string_view a, std::string_view b) {
  const auto left = path_components(a);
  const auto right = path_components(b);
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                      [](const PathComponent& x, const PathComponent& y) {
                                        return compare_components(x, y) < 0;
                                      });
}

size_t path_hash(std::string_view path) {
  size_t hash = 0;
  for (const auto& component : path_components(path)) {
    // Each component is mixed into the running hash, so order matters, and paths equal by
    // components always hash alike.
    const size_t part = std::hash<std::string_view>{}(component.name) ^ static_cast<size_t>(component.kind);
    hash ^= part + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  }
  return hash;
}

std::optional<std::string> parent_path(std::string_view path) {
  const auto components = path_components(path);
  if (components.empty()) return std::nullopt;
  const auto& last = components.back();
  // For "", "/" or "." there is no parent. A single name such as "a" gives "", the working
  // directory.
  if (last.kind == ComponentKind::Root || last.kind == ComponentKind::Current) return std::nullopt;
  // Rebuild the text of every component but the last, in its normal spelling.
  std::string parent;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    const auto& component = components[i];
    switch (component.kind) {
      case ComponentKind::Root:
        parent += "/";
        // The root adds no separator of its own. "/a/b/c" becomes "/" + "a" + "/" + "b", which
        // gives "/a/b".
        continue;
      case ComponentKind::Current:
        parent += ".";
        break;
      case ComponentKind::Parent:
        parent += "..";
        break;
      case ComponentKind::Name:
        parent += component.name;
        break;
    }
    // A separator goes only between the components that are kept, never after the last of them.
    if (i + 2 < components.size()) parent += "/";
  }
  return parent;
}

std::string join_path(std::string_view directory, std::string_view name) {
  assert(name.find('/') == std::string_view::npos);
  std::string joined(directory);
  // An empty directory gives the bare name, and a trailing slash is not doubled.
  if (!joined.empty() && !joined.ends_with('/')) joined += '/';
  joined += name;
  return joined;
}

}  // namespace marvolt::project
