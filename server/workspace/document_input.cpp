/*
 * Builds the analyser input for the open documents. It uses the project input, refreshed or as
 * last analysed depending on InputScan, when the project state yields one, and otherwise falls
 * back to each document on its own. It then finds one document's path in that input: the URI key
 * when there are no project files, or else the project's spelling of its open path.
 */
#include "server/workspace/document_input.h"

#include <utility>

namespace marvolt::workspace {

analyser::ProjectInput open_documents_input(ProjectState& state, const OpenPaths& open_paths,
                                            const OpenDocuments& documents, InputScan scan) {
  auto input = scan == InputScan::Refresh ? refresh_project_input(state, open_paths)
                                          : analysed_project_input(state, open_paths);
  if (input) return std::move(*input);
  return single_documents_input(documents);
}

std::optional<DocumentInput> document_input(ProjectState& state, const OpenPaths& open_paths,
                                            const OpenDocuments& documents, std::string_view uri, InputScan scan) {
  auto input = open_documents_input(state, open_paths, documents, scan);
  // With no project files, the document's URI is its path in the input, so paths_are_uris stays
  // true.
  if (!input.files) return DocumentInput{std::move(input), std::string(uri), true};
  const auto path = document_snapshot_path(uri);
  if (!path) return std::nullopt;
  // The document's path as the project spells it (open_document_paths keeps one spelling).
  const auto* open = find_open_path(open_paths, *path);
  // Gives none when the document's path is not among the open paths, even though a project input
  // was built.
  if (!open) return std::nullopt;
  return DocumentInput{std::move(input), open->path, false};
}

}  // namespace marvolt::workspace
