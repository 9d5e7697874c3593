#include "server/core/project_imports.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyser/analyser.h"

namespace marvolt::core {

multiplex::ImportsProjectFile project_import_test(ProjectState& state, const OpenDocuments& documents,
                                                  std::string_view uri_key) {
  auto path = document_file_path(uri_key);
  if (!path) return {};
  // Filled on the first question: none until then, then the project's files (none without one).
  std::optional<std::optional<std::vector<analyser::ProjectSource>>> sources;
  return [&state, &documents, path = std::move(*path), sources](std::string_view line) mutable {
    if (!sources) sources = refresh_project_sources(state, documents, open_document_paths(documents));
    return *sources && analyser::line_imports_project_file(**sources, path, line);
  };
}

}  // namespace marvolt::core
