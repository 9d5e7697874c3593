#include "server/core/project_imports.h"

#include <optional>
#include <string>
#include <utility>

#include "analyser/analyser.h"

namespace marvolt::core {

multiplex::ImportsProjectFile project_import_test(workspace::ProjectState& state,
                                                  const OpenDocuments& documents, std::string_view uri_key) {
  auto path = workspace::document_file_path(uri_key);
  if (!path) return {};
  // Made on the first question: the project as the last analysis read it, indexed once for every
  // line the child complains about.
  std::optional<analyser::ImportLineTest> test;
  return [&state, &documents, path = std::move(*path), test](std::string_view line) mutable {
    if (!test) {
      const auto open_paths = workspace::open_document_paths(documents);
      const auto input = workspace::analysed_project_input(state, open_paths);
      test = input ? analyser::project_import_line_test(*input) : analyser::ImportLineTest{};
    }
    return *test && (*test)(path, line);
  };
}

}  // namespace marvolt::core
