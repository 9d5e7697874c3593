// The project input every reader of the open documents hands the analyser, and where a document
// lies in it: one place that decides between a project and the documents each alone, and how a
// document's URI is spelt as a path of the input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analyser/values.h"
#include "server/workspace/open_documents.h"
#include "server/workspace/open_paths.h"
#include "server/workspace/project_state.h"

namespace marvolt::workspace {

// How the input's project is brought up to date. Refresh: as refresh_project_input, for a
// reader that answers on the project as it now stands. AsAnalysed: as analysed_project_input,
// for a reader that must see what the last analysis saw.
enum class InputScan : uint8_t { Refresh, AsAnalysed };

// The open documents' project input (its files non-null) when they lie in a project; otherwise
// the open documents each alone (single_documents_input). Views `open_paths` (open_paths_of of
// `documents`) and `documents`.
analyser::ProjectInput open_documents_input(ProjectState& state, const OpenPaths& open_paths,
                                            const OpenDocuments& documents, InputScan scan);

// The input of open_documents_input and the path of one document in it: with a project the
// document's file path as the open paths spell it, without one its URI key.
struct DocumentInput {
  analyser::ProjectInput input;
  std::string path;
  bool paths_are_uris = true;
};

// Empty optional when there is a project but the document `uri` has no path in it (no file path,
// or not open). Views `open_paths` and `documents`, as open_documents_input.
std::optional<DocumentInput> document_input(ProjectState& state, const OpenPaths& open_paths,
                                            const OpenDocuments& documents, std::string_view uri, InputScan scan);

}  // namespace marvolt::workspace
