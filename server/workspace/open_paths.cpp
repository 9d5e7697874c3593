/*
 * Turns the open documents into local file paths sorted by path components, one document per path,
 * and looks a path up in that list by binary search. open_document_paths collects views into the
 * documents' map, sorts indexes by components split beforehand, then merges equal paths;
 * find_open_path relies on the sorted result.
 */
#include "server/workspace/open_paths.h"

#include <algorithm>
#include <utility>

#include "platform/os/file_url.h"
#include "platform/os/paths.h"
#include "platform/unicode/utf8.h"

namespace marvolt::workspace {

std::optional<std::string> document_file_path(std::string_view uri_key) { return os::file_url_to_path(uri_key); }

std::optional<std::string> document_snapshot_path(std::string_view uri_key) {
  auto path = document_file_path(uri_key);
  // A file path that is not valid UTF-8 gives no snapshot path, though document_file_path still
  // returns it.
  if (!path || !unicode::is_valid_utf8(*path)) return std::nullopt;
  return path;
}

OpenPaths open_document_paths(const workspace::OpenDocuments& documents) {
  OpenPaths found;
  for (const auto& [key, text] : documents.texts) {
    if (auto path = document_file_path(key)) {
      found.push_back({std::move(*path), key, text, workspace::document_revision(documents, key)});
    }
  }
  // Ordered by components split once per path, not once per comparison.
  std::vector<std::vector<os::PathComponent>> components;
  components.reserve(found.size());
  for (const auto& open : found) components.push_back(os::path_components(open.path));
  std::vector<size_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto component_less = [](const os::PathComponent& a, const os::PathComponent& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.name < b.name;
  };
  // Stable, so documents with equal components stay in URI key order; the last of them supplies
  // uri, text and revision below, while the path text of the first stays.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::lexicographical_compare(components[a].begin(), components[a].end(), components[b].begin(),
                                        components[b].end(), component_less);
  });
  OpenPaths paths;
  paths.reserve(found.size());
  // Points into components, which is not resized after this point, so the pointer stays valid.
  const std::vector<os::PathComponent>* last = nullptr;
  for (const size_t i : order) {
    if (last && *last == components[i]) {
      paths.back().uri = found[i].uri;
      paths.back().text = found[i].text;
      paths.back().revision = found[i].revision;
      continue;
    }
    paths.push_back(found[i]);
    last = &components[i];
  }
  return paths;
}

const OpenPath* find_open_path(const OpenPaths& open_paths, std::string_view path) {
  const auto at = std::lower_bound(open_paths.begin(), open_paths.end(), path,
                                   [](const OpenPath& open, std::string_view wanted) {
                                     return os::path_less(open.path, wanted);
                                   });
  // Requires open_paths in os::path_less order; a match is an entry that neither compares less
  // than `path` nor is greater.
  if (at == open_paths.end() || os::path_less(path, at->path)) return nullptr;
  return &*at;
}

bool analysed_path(std::string_view path) { return unicode::is_valid_utf8(path); }

}  // namespace marvolt::workspace
