// The server's own answers to hover, completion, definition, references, rename,
// prepare-rename and document symbols, computed by the analyser on the editor's open documents
// (and, for all but document symbols, on the whole project when there is one). Each
// handler converts the editor's cursor into the analyser's units with the document's text and
// the analyser's ranges back into protocol ranges; it never sends anything and never fails.
// The results and their JSON form are the protocol's (server/protocol/features.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/analyser.h"
#include "platform/python/line_index.h"
#include "server/protocol/features.h"
#include "server/protocol/lsp_diagnostic.h"
#include "server/protocol/request_params.h"
#include "server/workspace/open_documents.h"
#include "server/workspace/project_state.h"

namespace marvolt::core {

using workspace::OpenDocuments;

// Outline nodes nested deeper than this are left out; an outline has two levels.
inline constexpr int MAX_OUTLINE_DEPTH = 32;

// Each cursor handler takes what the open documents' texts are to the request (analyser::OpenTexts).
// Current: the texts the next analysis reads, whose facts are worth keeping for the requests that
// follow. Superseded: changes that came after the request already wait to replace them, so their
// facts are made for the one answer (the cursor's document and what it imports, nothing else) and
// kept nowhere. Every handler answers alike on both; only what it keeps differs.
using analyser::OpenTexts;

// The hover in `format` (the editor's). Empty optional: the document is not open, the analyser
// has nothing, or (with a project) the document's URI has no file path.
std::optional<protocol::Hover> handle_hover(const OpenDocuments& documents, workspace::ProjectState& state,
                                            const protocol::TextDocumentPositionParams& params,
                                            OpenTexts texts = OpenTexts::Current,
                                            protocol::MarkupKind format = protocol::MarkupKind::Markdown);

// Empty optional: the document is not open, or (with a project) its URI has no file path.
// Otherwise the analyser's entries in order, possibly none.
std::optional<std::vector<protocol::CompletionItem>> handle_completion(const OpenDocuments& documents,
                                                                       workspace::ProjectState& state,
                                                                       const protocol::TextDocumentPositionParams& params,
                                                                       OpenTexts texts = OpenTexts::Current);

// Without a project a location in the requesting document; with one, in the target file under
// its "file" URL. Empty optional when nothing is found or a URL cannot be formed.
std::optional<protocol::Location> handle_definition(const OpenDocuments& documents,
                                                    workspace::ProjectState& state,
                                                    const protocol::TextDocumentPositionParams& params,
                                                    OpenTexts texts = OpenTexts::Current);

// Locations of the column name under the cursor in this document, sorted, the column's
// declarations only when the request includes them; empty when the document is not open or
// nothing is found. Read through the facts the analyser keeps for the document, as hover reads
// them.
std::vector<protocol::Location> handle_references(const OpenDocuments& documents, workspace::ProjectState& state,
                                                  const protocol::ReferenceParams& params,
                                                  OpenTexts texts = OpenTexts::Current);

// One edit per occurrence with the new name as given; empty optional when there is none.
std::optional<protocol::WorkspaceEdit> handle_rename(const OpenDocuments& documents, workspace::ProjectState& state,
                                                     const protocol::RenameParams& params,
                                                     OpenTexts texts = OpenTexts::Current);

// The occurrence under the cursor; empty optional when there is none.
std::optional<protocol::Range> handle_prepare_rename(const OpenDocuments& documents, workspace::ProjectState& state,
                                                     const protocol::TextDocumentPositionParams& params,
                                                     OpenTexts texts = OpenTexts::Current);

// The server's own findings in the open document `uri` for its text as it stands, as an analysis
// of the open documents would publish them (each with its unknown name), made for one answer
// and kept nowhere: for a request that reads the findings of a text the last analysis did not
// read. The document is checked with the files its imports name (an open one with the editor's
// text), under the project's configuration and `mode` (the editor's); the findings that compare
// it with every other file (duplicate schema names) are left out. Empty when the document is
// not open or is not the document the analysis reads for its path.
std::vector<protocol::LspDiagnostic> document_findings(const OpenDocuments& documents, workspace::ProjectState& state,
                                                       std::string_view uri, analyser::TypeCheckingMode mode);

// The outline of the document; empty optional when it is not open.
std::optional<std::vector<protocol::DocumentSymbol>> handle_document_symbol(
    const OpenDocuments& documents, const protocol::DocumentSymbolParams& params);

// Completion entries as items, in order, each one's kind mapped and the stretch its label
// replaces converted over `index` (the line index of the document the cursor stands in).
std::vector<protocol::CompletionItem> to_lsp_completion_items(const std::vector<analyser::CompletionEntry>& entries,
                                                              const python::LineIndex& index);

// Outline nodes as document symbols, in order, with ranges converted over `index` (the line
// index of the outlined text).
std::vector<protocol::DocumentSymbol> to_lsp_document_symbols(const std::vector<analyser::OutlineNode>& nodes,
                                                              const python::LineIndex& index);

}  // namespace marvolt::core
