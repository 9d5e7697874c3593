// File paths compared as lists of components rather than as texts: the equality that matches an
// editor's document to a project file, the order in which project files are listed, and the
// parent and join steps of upward searches. The server and the analyser both match paths, so
// they share this one definition. Paths are POSIX paths: "/" is the only separator.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marvolt::os {

// Kinds in their sort order: the root directory, a leading ".", "..", then ordinary names.
enum class ComponentKind : uint8_t { Root, Current, Parent, Name };

struct PathComponent {
  ComponentKind kind = ComponentKind::Name;
  std::string_view name;  // the name for Name, empty for the other kinds
  bool operator==(const PathComponent&) const = default;
};

// The components of a path: a leading "/" gives Root; repeated separators, a trailing
// separator and "." names are ignored except a "." that begins a relative path; ".." is kept.
// The views point into `path`.
std::vector<PathComponent> path_components(std::string_view path);

// Equal component lists; names compare byte for byte (case matters). Paths are nearly always in
// their normal spelling (no doubled or trailing separator, no "." component), and two such paths
// are compared as texts, without splitting them.
bool paths_equal(std::string_view a, std::string_view b);

// The lexicographic order of the component lists: a component compares first by kind, then by
// name bytes, and a list that is a beginning of another sorts first. So "/p/a/z.mrv" sorts
// before "/p/a-b.mrv", unlike the byte order of the texts.
bool path_less(std::string_view a, std::string_view b);

// A hash that agrees with paths_equal: that of the path's normal spelling, which a path in its
// normal spelling hashes as its own text.
size_t path_hash(std::string_view path);

// The path without its last component: "/a/b" gives "/a", "/a" gives "/", "a" gives "" (the
// working directory). Empty optional for "/", for "" and for a path of a single "." (it has no
// component to drop).
std::optional<std::string> parent_path(std::string_view path);

// `name` appended as a new last component: "/a" with "b" gives "/a/b", "" with "b" gives "b",
// "/" with "b" gives "/b". Requires: `name` is one component (no "/").
std::string join_path(std::string_view directory, std::string_view name);

// The components that both paths begin with, as a path: walked in step while the components
// are equal, stopping at the first difference or at the end of either. Never absent but may be
// empty (an absolute and a relative path). "/p/a/x" and "/p/b" give "/p".
std::string common_ancestor(std::string_view a, std::string_view b);

// The path with its last component's extension set to `extension` (given without the dot): the
// text from the last "." of that name on is replaced, unless the dot opens the name (".hidden"
// keeps its dot and gains the extension). A path whose last component is no name (it ends in
// "..", is "/", "." or empty) comes back unchanged, in its normal spelling.
std::string with_extension(std::string_view path, std::string_view extension);

// Hash and equality of path texts by components, for hash maps keyed by paths.
struct PathHash {
  size_t operator()(std::string_view path) const { return path_hash(path); }
};
struct PathEqual {
  bool operator()(std::string_view a, std::string_view b) const { return paths_equal(a, b); }
};

}  // namespace marvolt::os
