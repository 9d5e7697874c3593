/*
 * Builds the two callbacks the child filter asks of an open document. The first tells which lines
 * import a project module; it reads the analysed project only on its first call and keeps the
 * result in the closure. The second computes the document's schema-language ranges afresh on each
 * call. Both capture `state` and `documents` by reference, so the caller must keep them alive
 * while the callbacks live.
 */
#include "server/core/child_filter_facts.h"

#include <optional>
#include <string>
#include <utility>

#include "analyser/analyser.h"
#include "server/core/positions.h"
#include "server/workspace/document_input.h"

namespace marvolt::core {

multiplex::ProjectImportSpans project_import_spans(workspace::ProjectState& state, const OpenDocuments& documents,
                                                   std::string_view uri_key) {
  auto path = workspace::document_file_path(uri_key);
  // A document with no file path gets an empty function, so the caller must test it before
  // calling.
  if (!path) return {};
  // Made on the first question: the project as the last analysis read it, indexed once for every
  // line the child complains about.
  std::optional<analyser::ProjectImportSpans> spans;
  return [&state, &documents, path = std::move(*path), spans](std::string_view line) mutable {
    if (!spans) {
      const auto& open_paths = workspace::open_paths_of(state, documents);
      const auto input = workspace::analysed_project_input(state, open_paths);
      // Without an analysed project, the spans are built from an empty input, so every query finds
      // none instead of failing.
      spans = input ? analyser::project_import_spans(*input) : analyser::project_import_spans({});
    }
    return (*spans)(path, line);
  };
}

multiplex::SchemaLanguageRanges schema_language_ranges(workspace::ProjectState& state, const OpenDocuments& documents,
                                                       std::string_view uri_key) {
  return [&state, &documents, uri = std::string(uri_key)]() -> std::vector<protocol::Range> {
    const auto text = document_text(documents, uri);
    if (!text) return {};
    // The input views the open paths and the documents' texts.
    const auto& open_paths = workspace::open_paths_of(state, documents);
    const auto input =
        workspace::document_input(state, open_paths, documents, uri, workspace::InputScan::AsAnalysed);
    if (!input) return {};
    const auto ranges =
        analyser::schema_language_ranges(input->input, input->path, state.check_cache, workspace::read_project_text);
    // The analyser's ranges are mapped through the line index of the current editor text to give
    // protocol positions.
    return protocol_ranges(python::build_line_index(*text), ranges);
  };
}

multiplex::ChildFilterFacts child_filter_facts(workspace::ProjectState& state, const OpenDocuments& documents,
                                               std::string_view uri_key) {
  return {project_import_spans(state, documents, uri_key), schema_language_ranges(state, documents, uri_key)};
}

}  // namespace marvolt::core
