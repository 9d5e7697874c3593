/*
 * Implements component-based path handling: path_components splits a path once, and equality,
 * ordering, hashing and the derived paths are all computed from that list. components_text turns a
 * list back into its normal spelling. paths_equal and path_hash skip the split when
 * is_normal_spelling shows the text already is that spelling.
 */
#include "platform/os/paths.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <span>

namespace marvolt::os {

std::vector<PathComponent> path_components(std::string_view path) {
  std::vector<PathComponent> components;
  size_t pos = 0;
  // Root is pushed before the loop while pos stays 0, so the empty name before the leading "/" is
  // read and then skipped like any doubled separator.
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
    // ".." is kept and never folded into the name before it, so "a/../b" has three components and
    // is not equal to "b".
    if (name == "..") {
      components.push_back({ComponentKind::Parent, {}});
      continue;
    }
    components.push_back({ComponentKind::Name, name});
  }
  return components;
}

namespace {

// Kinds order by their enum values, so Root < Current < Parent < Name. Names compare byte by byte,
// and the result is folded to -1, 0 or 1.
int compare_components(const PathComponent& a, const PathComponent& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  const int order = a.name.compare(b.name);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Whether the path is spelt as its components would spell it: no empty component (a doubled or
// trailing separator) and no "." component. Such a path equals another one by components exactly
// when their texts are equal.
bool is_normal_spelling(std::string_view path) {
  // "/" needs this case: the loop would start at 1, read an empty name there and reject it. An
  // empty path reaches the loop with an empty name that the `!path.empty()` test lets pass.
  if (path == "/") return true;
  size_t start = path.starts_with('/') ? 1 : 0;
  // Using `<=` also reads the part after the last slash, so "a/" yields a final empty name and is
  // not normal.
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view name = path.substr(start, end - start);
    if ((name.empty() && !path.empty()) || name == ".") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// The normal spelling of a component list: "/" for the root, the other components joined by "/".
std::string components_text(std::span<const PathComponent> components) {
  std::string text;
  for (size_t i = 0; i < components.size(); ++i) {
    const auto& component = components[i];
    switch (component.kind) {
      case ComponentKind::Root:
        text += "/";
        // `continue` skips the separator that would follow the root, so [Root, a] gives "/a", not
        // "//a".
        continue;
      case ComponentKind::Current:
        text += ".";
        break;
      case ComponentKind::Parent:
        text += "..";
        break;
      case ComponentKind::Name:
        text += component.name;
        break;
    }
    if (i + 1 < components.size()) text += "/";
  }
  return text;
}

}  // namespace

bool paths_equal(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (is_normal_spelling(a) && is_normal_spelling(b)) return false;
  // Reached only when some spelling is not normal. For example, "a/" and "a" both split to [Name
  // a] and compare equal.
  return path_components(a) == path_components(b);
}

bool path_less(std::string_view a, std::string_view b) {
  const auto left = path_components(a);
  const auto right = path_components(b);
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                      [](const PathComponent& x, const PathComponent& y) {
                                        return compare_components(x, y) < 0;
                                      });
}

size_t path_hash(std::string_view path) {
  if (is_normal_spelling(path)) return std::hash<std::string_view>{}(path);
  return std::hash<std::string_view>{}(components_text(path_components(path)));
}

std::optional<std::string> parent_path(std::string_view path) {
  const auto components = path_components(path);
  if (components.empty()) return std::nullopt;
  const auto& last = components.back();
  // A Parent as the last component is dropped like a name: "a/.." gives "a".
  if (last.kind == ComponentKind::Root || last.kind == ComponentKind::Current) return std::nullopt;
  return components_text(std::span(components).first(components.size() - 1));
}

std::string join_path(std::string_view directory, std::string_view name) {
  assert(name.find('/') == std::string_view::npos);
  std::string joined(directory);
  // An empty directory gets no separator, so the result stays relative.
  if (!joined.empty() && !joined.ends_with('/')) joined += '/';
  joined += name;
  return joined;
}

std::string common_ancestor(std::string_view a, std::string_view b) {
  const auto left = path_components(a);
  const auto right = path_components(b);
  size_t shared = 0;
  while (shared < left.size() && shared < right.size() && left[shared] == right[shared]) ++shared;
  return components_text(std::span(left).first(shared));
}

std::string with_extension(std::string_view path, std::string_view extension) {
  auto components = path_components(path);
  // Example: "/a/x.tar" with "gz" gives "/a/x.gz". rfind removes only the last extension, and a
  // name that starts with a dot, like ".hidden", keeps all of its text.
  if (components.empty() || components.back().kind != ComponentKind::Name) return components_text(components);
  const std::string_view name = components.back().name;
  components.pop_back();
  std::string text = components_text(components);
  // After a bare root the text is "/" already, so no second separator is added.
  if (!text.empty() && !text.ends_with('/')) text += '/';
  const size_t dot = name.rfind('.');
  text += (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
  text += '.';
  text += extension;
  return text;
}

}  // namespace marvolt::os
