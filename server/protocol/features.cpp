/*
 * Turns the server's own feature results into their protocol JSON. Each write function maps an
 * absent result to JSON null and writes an optional member only when it is set. Ranges and
 * locations go through write_range, and document symbols recurse through their children.
 */
#include "server/protocol/features.h"

namespace marvolt::protocol {

namespace {

// Calls itself once per child, so the stack depth follows the depth of the symbol tree. A leaf
// gets no "children" member rather than an empty array.
lsp::Json write_document_symbol(const DocumentSymbol& symbol) {
  lsp::Json out = lsp::Json::object();
  out["name"] = symbol.name;
  if (symbol.detail) out["detail"] = *symbol.detail;
  out["kind"] = symbol.kind;
  out["range"] = write_range(symbol.range);
  out["selectionRange"] = write_range(symbol.selection_range);
  if (!symbol.children.empty()) {
    lsp::Json children = lsp::Json::array();
    for (const auto& child : symbol.children) children.push_back(write_document_symbol(child));
    out["children"] = std::move(children);
  }
  return out;
}

}  // namespace

const char* markup_kind_name(MarkupKind kind) {
  switch (kind) {
    case MarkupKind::Markdown:
      return "markdown";
    case MarkupKind::PlainText:
      return "plaintext";
  }
  // Reached only for a value outside the two enumerators, such as one produced by a cast; it then
  // falls back to "markdown".
  return "markdown";
}

lsp::Json write_hover(const std::optional<Hover>& hover) {
  if (!hover) return nullptr;
  return {{"contents", {{"kind", markup_kind_name(hover->kind)}, {"value", hover->value}}}};
}

lsp::Json write_completion(const std::optional<std::vector<CompletionItem>>& items) {
  if (!items) return nullptr;
  lsp::Json out = lsp::Json::array();
  for (const auto& item : *items) {
    lsp::Json entry = {{"label", item.label}, {"kind", item.kind}};
    if (item.detail) entry["detail"] = *item.detail;
    // The edit writes the label itself over the range, so the inserted text is always what the
    // editor shows as the item.
    if (item.replaces) entry["textEdit"] = {{"range", write_range(*item.replaces)}, {"newText", item.label}};
    out.push_back(std::move(entry));
  }
  return out;
}

lsp::Json write_location(const Location& location) {
  return {{"uri", location.uri}, {"range", write_range(location.range)}};
}

lsp::Json write_definition(const std::optional<Location>& location) {
  if (!location) return nullptr;
  return write_location(*location);
}

lsp::Json write_references(const std::vector<Location>& locations) {
  // An empty list gives null here. In write_completion, by contrast, an empty vector gives an
  // empty array and only a missing result gives null.
  if (locations.empty()) return nullptr;
  lsp::Json out = lsp::Json::array();
  for (const auto& location : locations) out.push_back(write_location(location));
  return out;
}

lsp::Json write_workspace_edit(const std::optional<WorkspaceEdit>& edit) {
  if (!edit) return nullptr;
  lsp::Json edits = lsp::Json::array();
  // Each range gets its own copy of new_text, in range order, and all the edits are placed under
  // the single uri key.
  for (const auto& range : edit->ranges) edits.push_back({{"range", write_range(range)}, {"newText", edit->new_text}});
  lsp::Json changes = lsp::Json::object();
  changes[edit->uri] = std::move(edits);
  return {{"changes", std::move(changes)}};
}

lsp::Json write_prepare_rename(const std::optional<Range>& range) {
  if (!range) return nullptr;
  return write_range(*range);
}

lsp::Json write_document_symbols(const std::optional<std::vector<DocumentSymbol>>& symbols) {
  if (!symbols) return nullptr;
  lsp::Json out = lsp::Json::array();
  for (const auto& symbol : *symbols) out.push_back(write_document_symbol(symbol));
  return out;
}

}  // namespace marvolt::protocol
