// The JSON form of the server's own feature results, as the dispatcher sends them or hands
// them to the merge with the child's answer. Absent optional members are left out, never
// written as null; "no result" is the JSON null.
#pragma once

#include <optional>
#include <vector>

#include "platform/lsp/json.h"
#include "server/core/handlers.h"

namespace marvolt::core {

// {"contents": {"kind": "markdown", "value": ...}} without a range; null without a hover.
lsp::Json write_hover(const std::optional<Hover>& hover);

// An array of {"label", "kind", "detail"?}; null without a result.
lsp::Json write_completion(const std::optional<std::vector<CompletionItem>>& items);

// {"uri", "range"}.
lsp::Json write_location(const protocol::Location& location);
// One location or null.
lsp::Json write_definition(const std::optional<protocol::Location>& location);
// The array of locations; null for an empty list.
lsp::Json write_references(const std::vector<protocol::Location>& locations);

// {"changes": {uri: [{"range", "newText"}, ...]}}; null without an edit.
lsp::Json write_workspace_edit(const std::optional<WorkspaceEdit>& edit);

// A bare range; null without one.
lsp::Json write_prepare_rename(const std::optional<protocol::Range>& range);

// An array of {"name", "detail"?, "kind", "range", "selectionRange", "children"?} with
// "children" only for a symbol that has some; null without a result. Nesting is bounded by
// the handler's MAX_OUTLINE_DEPTH.
lsp::Json write_document_symbols(const std::optional<std::vector<DocumentSymbol>>& symbols);

}  // namespace marvolt::core
