#include "server/core/project_imports.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyser/analyser.h"

namespace marvolt::core {

multiplex::ImportsProjectFile project_import_test(workspace::ProjectState& state,
                                                  const OpenDocuments& documents, std::string_view uri_key) {
  auto path = workspace::document_file_path(uri_key);
  if (!path) return {};
  // Filled on the first question: none until then, then the project's files (none without one).
  // The open documents' paths are held beside the input, which views them.
  struct Project {
    workspace::OpenPaths open_paths;
    std::optional<analyser::ProjectInput> input;
  };
  std::shared_ptr<Project> project;
  return [&state, &documents, path = std::move(*path), project](std::string_view line) mutable {
    if (!project) {
      project = std::make_shared<Project>();
      project->open_paths = workspace::open_document_paths(documents);
      project->input = workspace::analysed_project_input(state, project->open_paths);
    }
    return project->input && analyser::line_imports_project_file(*project->input, path, line);
  };
}

}  // namespace marvolt::core
