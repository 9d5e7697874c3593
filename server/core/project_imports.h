// Which lines of an open document import a module of the project, as the server's own check
// resolves imports. The child reads the documents it is sent and the Python files on disk, never
// the project's "mrv" modules, so it calls every import of one unresolved; the server knows
// better and drops those complaints.
#pragma once

#include <string_view>

#include "server/core/open_documents.h"
#include "server/multiplex/child_diagnostics.h"
#include "server/workspace/project_state.h"

namespace marvolt::core {

// A test over lines of the open document `uri_key`: whether the line begins a from-import of a
// file of the open documents' project (analyser::line_imports_project_file, with the document's
// file path). The child's diagnostics come after the analysis of the same open documents, so the
// project is read as that analysis left it (workspace::analysed_project_input), on the first
// call only, so a document without import complaints costs nothing. It accepts no line when the
// document has no file path or there is no project. `state` and `documents` must outlive it.
multiplex::ImportsProjectFile project_import_test(workspace::ProjectState& state,
                                                  const OpenDocuments& documents, std::string_view uri_key);

}  // namespace marvolt::core
