// What the server knows of an open document for weighing the child's complaints about it: which
// lines import a module of the project, as the server's own check resolves imports, and where the
// document is written in the schema language. The child reads the documents it is sent and the
// Python files on disk, never the project's "mrv" modules, and reads schema annotations as Python
// types; the server knows better and drops those complaints.
#pragma once

#include <string_view>

#include "server/multiplex/child_filter.h"
#include "server/workspace/open_documents.h"
#include "server/workspace/project_state.h"

namespace marvolt::core {

using workspace::OpenDocuments;

// The stretches of lines of the open document `uri_key` that name a module of the open documents'
// project (analyser::project_import_spans, with the document's file path). The child's
// diagnostics come after the analysis of the same open documents, so the project is read as that
// analysis left it (workspace::analysed_project_input), on the first call only, so a document
// without import complaints costs nothing. Empty function when the document has no file path;
// a function that finds none without a project. `state` and `documents` must outlive it.
multiplex::ProjectImportSpans project_import_spans(workspace::ProjectState& state, const OpenDocuments& documents,
                                                   std::string_view uri_key);

// The schema-language ranges of the open document `uri_key` (analyser::schema_language_ranges)
// in protocol positions of its editor text: read in the project as the last analysis left it
// (in the document's file path), or, without a project, in the open documents each alone (under
// its URI key), through the state's check cache. None when the document is not open, has no path
// in the project or does not parse. `state` and `documents` must outlive the function.
multiplex::SchemaLanguageRanges schema_language_ranges(workspace::ProjectState& state, const OpenDocuments& documents,
                                                       std::string_view uri_key);

// Both of the above for one document.
multiplex::ChildFilterFacts child_filter_facts(workspace::ProjectState& state, const OpenDocuments& documents,
                                               std::string_view uri_key);

}  // namespace marvolt::core
