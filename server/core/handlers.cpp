#include "server/core/handlers.h"

#include <string_view>

#include "platform/os/file_url.h"
#include "server/core/positions.h"

namespace marvolt::core {

namespace {

// An open document with its line index, ready for cursor and range conversions.
struct OpenText {
  std::string_view text;
  python::LineIndex index;
};

std::optional<OpenText> open_text(const OpenDocuments& documents, std::string_view uri) {
  const auto text = document_text(documents, uri);
  if (!text) return std::nullopt;
  return OpenText{*text, python::build_line_index(*text)};
}

const analyser::ProjectFile* find_project_file(const ProjectSnapshot& snapshot, std::string_view path) {
  for (const auto& file : snapshot) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

int32_t completion_kind(analyser::CompletionKind kind) {
  switch (kind) {
    case analyser::CompletionKind::SchemaCompletion:
      return COMPLETION_KIND_CLASS;
    case analyser::CompletionKind::FieldCompletion:
      return COMPLETION_KIND_FIELD;
  }
  return COMPLETION_KIND_FIELD;
}

int32_t symbol_kind(analyser::OutlineKind kind) {
  switch (kind) {
    case analyser::OutlineKind::ClassOutline:
      return SYMBOL_KIND_CLASS;
    case analyser::OutlineKind::ColumnOutline:
      return SYMBOL_KIND_FIELD;
    case analyser::OutlineKind::FunctionOutline:
      return SYMBOL_KIND_FUNCTION;
  }
  return SYMBOL_KIND_CLASS;
}

std::vector<CompletionItem> completion_items(const std::vector<analyser::CompletionEntry>& entries) {
  std::vector<CompletionItem> items;
  items.reserve(entries.size());
  for (const auto& entry : entries) items.push_back({entry.label, completion_kind(entry.kind), entry.detail});
  return items;
}

void append_document_symbols(const std::vector<analyser::OutlineNode>& nodes, const python::LineIndex& index,
                             int depth, std::vector<DocumentSymbol>& out) {
  if (depth > MAX_OUTLINE_DEPTH) return;
  for (const auto& node : nodes) {
    DocumentSymbol symbol{node.name, node.detail, symbol_kind(node.kind), protocol_range(index, node.range),
                          protocol_range(index, node.selection_range), {}};
    append_document_symbols(node.children, index, depth + 1, symbol.children);
    out.push_back(std::move(symbol));
  }
}

}  // namespace

std::optional<Hover> handle_hover(const OpenDocuments& documents, ProjectState& state,
                                  const TextDocumentPositionParams& params) {
  const auto open = open_text(documents, params.uri);
  if (!open) return std::nullopt;
  const auto snapshot = refresh_project_snapshot(state, documents);
  const auto cursor = analyser_cursor(open->index, params.position);
  if (!cursor) return std::nullopt;
  std::optional<std::string> markdown;
  if (!snapshot) {
    markdown = analyser::hover_at(open->text, cursor->line, cursor->character);
  } else {
    const auto path = document_snapshot_path(params.uri);
    if (!path) return std::nullopt;
    markdown = analyser::hover_in_project(*snapshot, *path, cursor->line, cursor->character);
  }
  if (!markdown) return std::nullopt;
  return Hover{std::move(*markdown)};
}

std::optional<std::vector<CompletionItem>> handle_completion(const OpenDocuments& documents, ProjectState& state,
                                                             const TextDocumentPositionParams& params) {
  const auto open = open_text(documents, params.uri);
  if (!open) return std::nullopt;
  const auto snapshot = refresh_project_snapshot(state, documents);
  std::optional<std::string> path;
  if (snapshot) {
    path = document_snapshot_path(params.uri);
    if (!path) return std::nullopt;
  }
  const auto cursor = analyser_cursor(open->index, params.position);
  if (!cursor) return std::vector<CompletionItem>{};
  if (!snapshot) return completion_items(analyser::completions_at(open->text, cursor->line, cursor->character));
  return completion_items(analyser::completions_in_project(*snapshot, *path, cursor->line, cursor->character));
}

std::optional<protocol::Location> handle_definition(const OpenDocuments& documents, ProjectState& state,
                                                    const TextDocumentPositionParams& params) {
  const auto open = open_text(documents, params.uri);
  if (!open) return std::nullopt;
  const auto snapshot = refresh_project_snapshot(state, documents);
  const auto cursor = analyser_cursor(open->index, params.position);
  if (!cursor) return std::nullopt;
  if (!snapshot) {
    const auto range = analyser::definition_at(open->text, cursor->line, cursor->character);
    if (!range) return std::nullopt;
    return protocol::Location{params.uri, protocol_range(open->index, *range)};
  }
  const auto path = document_snapshot_path(params.uri);
  if (!path) return std::nullopt;
  const auto target = analyser::definition_in_project(*snapshot, *path, cursor->line, cursor->character);
  if (!target) return std::nullopt;
  auto url = os::path_to_file_url(target->path);
  if (!url) return std::nullopt;
  // The target's range counts code points of the target's own text.
  const auto* file = find_project_file(*snapshot, target->path);
  const auto index = python::build_line_index(file ? std::string_view(file->text) : std::string_view());
  return protocol::Location{std::move(*url), protocol_range(index, target->range)};
}

std::vector<protocol::Location> handle_references(const OpenDocuments& documents, const ReferenceParams& params) {
  const auto open = open_text(documents, params.at.uri);
  if (!open) return {};
  const auto cursor = analyser_cursor(open->index, params.at.position);
  if (!cursor) return {};
  std::vector<protocol::Location> locations;
  for (const auto& range : analyser::column_reference_ranges(open->text, cursor->line, cursor->character)) {
    locations.push_back({params.at.uri, protocol_range(open->index, range)});
  }
  return locations;
}

std::optional<WorkspaceEdit> handle_rename(const OpenDocuments& documents, const RenameParams& params) {
  const auto open = open_text(documents, params.at.uri);
  if (!open) return std::nullopt;
  const auto cursor = analyser_cursor(open->index, params.at.position);
  if (!cursor) return std::nullopt;
  const auto ranges = analyser::symbol_occurrence_ranges(open->text, cursor->line, cursor->character);
  if (ranges.empty()) return std::nullopt;
  WorkspaceEdit edit{params.at.uri, {}};
  for (const auto& range : ranges) edit.edits.push_back({protocol_range(open->index, range), params.new_name});
  return edit;
}

std::optional<protocol::Range> handle_prepare_rename(const OpenDocuments& documents,
                                                     const TextDocumentPositionParams& params) {
  const auto open = open_text(documents, params.uri);
  if (!open) return std::nullopt;
  const auto cursor = analyser_cursor(open->index, params.position);
  if (!cursor) return std::nullopt;
  const auto range = analyser::symbol_range_at(open->text, cursor->line, cursor->character);
  if (!range) return std::nullopt;
  return protocol_range(open->index, *range);
}

std::optional<std::vector<DocumentSymbol>> handle_document_symbol(const OpenDocuments& documents,
                                                                  const DocumentSymbolParams& params) {
  const auto open = open_text(documents, params.uri);
  if (!open) return std::nullopt;
  return to_lsp_document_symbols(analyser::document_symbols(open->text), open->index);
}

std::vector<DocumentSymbol> to_lsp_document_symbols(const std::vector<analyser::OutlineNode>& nodes,
                                                    const python::LineIndex& index) {
  std::vector<DocumentSymbol> symbols;
  append_document_symbols(nodes, index, 0, symbols);
  return symbols;
}

}  // namespace marvolt::core
