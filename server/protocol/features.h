// The results of the server's own features as the protocol defines them (hover, completion
// items, edits, document symbols and their kind numbers) and their JSON form, as the dispatcher
// sends them or hands them to the merge with the child's answer. Absent optional members are
// left out, never written as null; "no result" is the JSON null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/lsp/json.h"
#include "server/protocol/lsp_diagnostic.h"

namespace marvolt::protocol {

// The protocol's completion item kinds and symbol kinds that the server uses.
inline constexpr int32_t COMPLETION_KIND_FIELD = 5;
inline constexpr int32_t COMPLETION_KIND_CLASS = 7;
inline constexpr int32_t SYMBOL_KIND_CLASS = 5;
inline constexpr int32_t SYMBOL_KIND_FIELD = 8;
inline constexpr int32_t SYMBOL_KIND_FUNCTION = 12;

// The protocol's MarkupKind: how an editor shows a text it receives as markup content.
enum class MarkupKind : uint8_t {
  Markdown,   // "markdown"
  PlainText,  // "plaintext"
};

struct Hover {
  std::string value;
  MarkupKind kind = MarkupKind::Markdown;
  bool operator==(const Hover&) const = default;
};

// With `replaces`, the item's "textEdit" writes the label over that range of the document.
struct CompletionItem {
  std::string label;
  int32_t kind = COMPLETION_KIND_FIELD;
  std::optional<std::string> detail;
  std::optional<Range> replaces = std::nullopt;
  bool operator==(const CompletionItem&) const = default;
};

// Edits of exactly one document that all write the same text, as a rename does: the text is
// held once here and copied only into the JSON form, once per edit.
struct WorkspaceEdit {
  std::string uri;
  std::string new_text;
  std::vector<Range> ranges;
  bool operator==(const WorkspaceEdit&) const = default;
};

struct DocumentSymbol {
  std::string name;
  std::optional<std::string> detail;
  int32_t kind = SYMBOL_KIND_CLASS;
  Range range;
  Range selection_range;
  std::vector<DocumentSymbol> children;
  bool operator==(const DocumentSymbol&) const = default;
};


// "markdown" or "plaintext".
const char* markup_kind_name(MarkupKind kind);

// {"contents": {"kind": the hover's kind, "value": ...}} without a range; null without a hover.
lsp::Json write_hover(const std::optional<Hover>& hover);

// An array of {"label", "kind", "detail"?}; null without a result.
lsp::Json write_completion(const std::optional<std::vector<CompletionItem>>& items);

// {"uri", "range"}.
lsp::Json write_location(const Location& location);
// One location or null.
lsp::Json write_definition(const std::optional<Location>& location);
// The array of locations; null for an empty list.
lsp::Json write_references(const std::vector<Location>& locations);

// {"changes": {uri: [{"range", "newText"}, ...]}}, one edit per range in order; null without an
// edit.
lsp::Json write_workspace_edit(const std::optional<WorkspaceEdit>& edit);

// A bare range; null without one.
lsp::Json write_prepare_rename(const std::optional<Range>& range);

// An array of {"name", "detail"?, "kind", "range", "selectionRange", "children"?} with
// "children" only for a symbol that has some; null without a result. Nesting is bounded by
// the handler (core::MAX_OUTLINE_DEPTH).
lsp::Json write_document_symbols(const std::optional<std::vector<DocumentSymbol>>& symbols);

}  // namespace marvolt::protocol
