/*
 * Answers hover, completion, definition, references, rename, prepare-rename and the outline from
 * the analyser, and makes one document's findings for a single answer. Each feature looks up the
 * open text and builds its line index (open_text), turns the document into the analyser's project
 * input with its path (cursor_input), converts the editor's cursor over that index, calls one
 * analyser entry and converts the resulting ranges back over the same index, or over the target
 * file's lines for definition. The analyser entries get the project state's check_cache and
 * workspace::read_project_text, and the outline converts all its ranges in one batch that is
 * walked in a fixed order.
 */
#include "server/core/handlers.h"

#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/os/file_url.h"
#include "platform/text/overloaded.h"
#include "server/core/diagnostic_conversion.h"
#include "server/core/positions.h"
#include "server/workspace/document_input.h"

namespace marvolt::core {

namespace {

// An open document with its line index, ready for cursor and range conversions.
struct OpenText {
  std::string_view text;
  python::LineIndex index;
};

// Empty when `uri` is not open. The line index is rebuilt on every call, so each request makes one
// pass over the document's text.
std::optional<OpenText> open_text(const OpenDocuments& documents, std::string_view uri) {
  const auto text = document_text(documents, uri);
  if (!text) return std::nullopt;
  return OpenText{*text, python::build_line_index(*text)};
}

// The project and the requesting document's path in it, as the cursor features read them.
std::optional<workspace::DocumentInput> cursor_input(const workspace::OpenPaths& open_paths,
                                                     const OpenDocuments& documents, workspace::ProjectState& state,
                                                     std::string_view uri) {
  return workspace::document_input(state, open_paths, documents, uri, workspace::InputScan::Refresh);
}

// The prelude of the features that read the project at the cursor: calls `answer(open, input,
// cursor, texts)` with the document's text, the project as the analyser reads it (cursor_input),
// the editor's cursor in the analyser's units and what the open documents' texts are to the
// request. `answer` returns an optional; the empty one comes back without calling it when the
// document is not open or, with a project, has no path in it.
template <typename Answer>
auto answer_at_cursor(const OpenDocuments& documents, workspace::ProjectState& state,
                      const protocol::TextDocumentPositionParams& params, OpenTexts texts, const Answer& answer)
    -> std::invoke_result_t<const Answer&, const OpenText&, const workspace::DocumentInput&, const analyser::Cursor&,
                            analyser::OpenTexts> {
  const auto open = open_text(documents, params.uri);
  if (!open) return std::nullopt;
  // The open paths are taken from the state before cursor_input because the project input is built
  // from them.
  const auto& open_paths = workspace::open_paths_of(state, documents);
  const auto input = cursor_input(open_paths, documents, state, params.uri);
  if (!input) return std::nullopt;
  // The position is converted over the requesting document's own index, so a cursor in another
  // open document would need that document's index instead.
  const auto position = analyser_cursor(open->index, params.position);
  // The cursor names the document by its path in the project input, not by the editor's URI.
  return answer(*open, *input, analyser::Cursor{input->path, position.line, position.character}, texts);
}

// References and rename answer within the requesting document: `answer` (one analyser entry,
// called by its two forms) reads the facts kept for it, as hover does, with what the texts are to
// the request, or, for a document the project does not hold (no file path), its text alone.
template <typename Answer>
auto occurrences_at_cursor(const OpenDocuments& documents, workspace::ProjectState& state,
                           const protocol::TextDocumentPositionParams& at, const OpenText& open, OpenTexts texts,
                           const Answer& answer) {
  // The cursor is converted once, and both branches below use that same position.
  const auto position = analyser_cursor(open.index, at.position);
  const auto& open_paths = workspace::open_paths_of(state, documents);
  if (const auto input = cursor_input(open_paths, documents, state, at.uri)) {
    // This is the project form: five arguments, the shared check cache and `texts`, so the
    // analyser knows whether its facts may be kept.
    return answer(input->input, analyser::Cursor{input->path, position.line, position.character}, state.check_cache,
                  workspace::read_project_text, texts);
  }
  // The document alone, under its URI.
  const std::vector<analyser::ProjectFile> files = {{std::string(at.uri), std::string(open.text)}};
  return answer(files, analyser::Cursor{at.uri, position.line, position.character});
}

std::optional<std::string> uri_of(const workspace::DocumentInput& input, const std::string& path) {
  // With paths_are_uris the path is already the URI. Otherwise it becomes a file URL, and an empty
  // result makes handle_definition answer nothing.
  if (input.paths_are_uris) return path;
  return os::path_to_file_url(path);
}

analyser::HoverFormat hover_format(protocol::MarkupKind kind) {
  switch (kind) {
    case protocol::MarkupKind::Markdown:
      return analyser::HoverFormat::Markdown;
    case protocol::MarkupKind::PlainText:
      return analyser::HoverFormat::PlainText;
  }
  // Reached only for a value outside the two enumerators, which then falls back to Markdown. The
  // same fallback pattern is used in the two mappings below.
  return analyser::HoverFormat::Markdown;
}

int32_t completion_kind(analyser::CompletionKind kind) {
  switch (kind) {
    case analyser::CompletionKind::SchemaCompletion:
      return protocol::COMPLETION_KIND_CLASS;
    case analyser::CompletionKind::FieldCompletion:
      return protocol::COMPLETION_KIND_FIELD;
  }
  return protocol::COMPLETION_KIND_FIELD;
}

int32_t symbol_kind(analyser::OutlineKind kind) {
  switch (kind) {
    case analyser::OutlineKind::ClassOutline:
      return protocol::SYMBOL_KIND_CLASS;
    case analyser::OutlineKind::ColumnOutline:
      return protocol::SYMBOL_KIND_FIELD;
    case analyser::OutlineKind::FunctionOutline:
      return protocol::SYMBOL_KIND_FUNCTION;
  }
  return protocol::SYMBOL_KIND_CLASS;
}

// The outline's ranges, two per node (its extent, then its name), parents before their children,
// nodes deeper than MAX_OUTLINE_DEPTH left out: the order in which append_document_symbols takes them.
void collect_outline_ranges(const std::vector<analyser::OutlineNode>& nodes, int depth,
                            std::vector<analyser::SourceRange>& out) {
  // This uses the same depth cut as append_document_symbols, so both walks visit exactly the same
  // nodes and the flat list lines up with the tree.
  if (depth > MAX_OUTLINE_DEPTH) return;
  for (const auto& node : nodes) {
    // The extent is pushed before the name, in preorder. For a class with two columns the list is
    // [class, class name, col1, col1 name, col2, col2 name].
    out.push_back(node.range);
    out.push_back(node.selection_range);
    collect_outline_ranges(node.children, depth + 1, out);
  }
}

void append_document_symbols(const std::vector<analyser::OutlineNode>& nodes,
                             const std::vector<protocol::Range>& converted, size_t& next, int depth,
                             std::vector<protocol::DocumentSymbol>& out) {
  // Nodes cut here are also absent from `converted`, so `next` stays aligned with it.
  if (depth > MAX_OUTLINE_DEPTH) return;
  for (const auto& node : nodes) {
    // The indices `next` and `next + 1` are the extent and the name that collect_outline_ranges
    // pushed for this node. In the two-column example the class reads 0 and 1, col1 reads 2 and 3,
    // and col2 reads 4 and 5.
    protocol::DocumentSymbol symbol{node.name, node.detail, symbol_kind(node.kind), converted[next],
                                    converted[next + 1], {}};
    next += 2;
    // Children are filled into the symbol before it is moved into `out`, and their ranges come
    // right after the parent's in the list.
    append_document_symbols(node.children, converted, next, depth + 1, symbol.children);
    out.push_back(std::move(symbol));
  }
}

}  // namespace

std::optional<protocol::Hover> handle_hover(const OpenDocuments& documents, workspace::ProjectState& state,
                                            const protocol::TextDocumentPositionParams& params, OpenTexts texts,
                                            protocol::MarkupKind format) {
  return answer_at_cursor(documents, state, params, texts,
                          [&](const OpenText&, const workspace::DocumentInput& input, const analyser::Cursor& cursor,
                              analyser::OpenTexts open) -> std::optional<protocol::Hover> {
                            // The analyser formats in the kind the editor asked for, and the Hover
                            // below is tagged with that same kind.
                            auto text = analyser::hover_at(input.input, cursor, state.check_cache,
                                                           workspace::read_project_text, hover_format(format), open);
                            if (!text) return std::nullopt;
                            return protocol::Hover{std::move(*text), format};
                          });
}

std::optional<std::vector<protocol::CompletionItem>> handle_completion(const OpenDocuments& documents,
                                                                       workspace::ProjectState& state,
                                                                       const protocol::TextDocumentPositionParams& params,
                                                                       OpenTexts texts) {
  return answer_at_cursor(
      documents, state, params, texts,
      [&](const OpenText& document, const workspace::DocumentInput& input, const analyser::Cursor& cursor,
          analyser::OpenTexts open) -> std::optional<std::vector<protocol::CompletionItem>> {
        // Replaced stretches are converted over the cursor document's index, since completion
        // edits only that document.
        return to_lsp_completion_items(
            analyser::completions_at(input.input, cursor, state.check_cache, workspace::read_project_text, open),
            document.index);
      });
}

std::optional<protocol::Location> handle_definition(const OpenDocuments& documents,
                                                    workspace::ProjectState& state,
                                                    const protocol::TextDocumentPositionParams& params,
                                                    OpenTexts texts) {
  return answer_at_cursor(
      documents, state, params, texts,
      [&](const OpenText&, const workspace::DocumentInput& input, const analyser::Cursor& cursor,
          analyser::OpenTexts open) -> std::optional<protocol::Location> {
        // The target may lie in a different file from the request.
        const auto target =
            analyser::definition_at(input.input, cursor, state.check_cache, workspace::read_project_text, open);
        if (!target) return std::nullopt;
        auto uri = uri_of(input, target->location.path);
        if (!uri) return std::nullopt;
        // The target's range counts code points of the target's own text.
        return protocol::Location{std::move(*uri), protocol_range(target->lines, target->location.range)};
      });
}

std::vector<protocol::Location> handle_references(const OpenDocuments& documents, workspace::ProjectState& state,
                                                  const protocol::ReferenceParams& params, OpenTexts texts) {
  // A document that is not open yields no locations. Its index is also what converts every range
  // found.
  const auto open = open_text(documents, params.at.uri);
  if (!open) return {};
  const auto declarations =
      params.include_declaration ? analyser::Declarations::Included : analyser::Declarations::LeftOut;
  const auto ranges = occurrences_at_cursor(
      documents, state, params.at, *open, texts,
      text::overloaded{[&](const analyser::ProjectInput& input, const analyser::Cursor& cursor,
                           analyser::CheckCache& cache, const analyser::TextReader& read, OpenTexts open_texts) {
                         return analyser::column_reference_ranges(input, cursor, cache, read, declarations, open_texts);
                       },
                       [&](const std::vector<analyser::ProjectFile>& files, const analyser::Cursor& cursor) {
                         return analyser::column_reference_ranges(files, cursor, declarations);
                       }});
  std::vector<protocol::Location> locations;
  locations.reserve(ranges.size());
  // All ranges lie in the requesting document, so every location carries the request's URI. They
  // are converted in one batch.
  for (const auto& range : protocol_ranges(open->index, ranges)) locations.push_back({params.at.uri, range});
  return locations;
}

std::optional<protocol::WorkspaceEdit> handle_rename(const OpenDocuments& documents, workspace::ProjectState& state,
                                                     const protocol::RenameParams& params, OpenTexts texts) {
  const auto open = open_text(documents, params.at.uri);
  if (!open) return std::nullopt;
  // The generic lambda forwards either argument set to the matching analyser overload.
  const auto ranges = occurrences_at_cursor(documents, state, params.at, *open, texts, [](auto&&... args) {
    return analyser::symbol_occurrence_ranges(std::forward<decltype(args)>(args)...);
  });
  // No occurrences means no edit (null), not an empty edit.
  if (ranges.empty()) return std::nullopt;
  return protocol::WorkspaceEdit{params.at.uri, params.new_name, protocol_ranges(open->index, ranges)};
}

std::optional<protocol::Range> handle_prepare_rename(const OpenDocuments& documents, workspace::ProjectState& state,
                                                     const protocol::TextDocumentPositionParams& params,
                                                     OpenTexts texts) {
  const auto open = open_text(documents, params.uri);
  if (!open) return std::nullopt;
  // This uses the same two call forms as references and rename, but yields at most one range.
  const auto range = occurrences_at_cursor(documents, state, params, *open, texts, [](auto&&... args) {
    return analyser::symbol_range_at(std::forward<decltype(args)>(args)...);
  });
  if (!range) return std::nullopt;
  return protocol_range(open->index, *range);
}

std::vector<protocol::LspDiagnostic> document_findings(const OpenDocuments& documents, workspace::ProjectState& state,
                                                       std::string_view uri, analyser::TypeCheckingMode mode) {
  const auto text = document_text(documents, uri);
  if (!text) return {};
  const auto& open_paths = workspace::open_paths_of(state, documents);
  const auto input = cursor_input(open_paths, documents, state, uri);
  if (!input) return {};
  // `mode` is the editor's setting. Only with project files is the project's own configuration
  // added on top.
  analyser::CheckConfig config(mode);
  if (input->input.files) {
    // The analysis reads a path under one spelling of it: another spelling shows no findings.
    const auto* open = workspace::find_open_path(open_paths, input->path);
    if (open == nullptr || open->uri != uri) return {};
    config.file = state.cache->config;
  }
  // Imports are read through read_project_text. Nothing is stored in state.check_cache here, so
  // the result is made for this answer alone.
  auto report = analyser::check_one_document(input->input, input->path, config, workspace::read_project_text);
  // The report carries its own line tables, which are used for the conversion instead of building
  // a fresh index.
  return to_lsp_diagnostics(std::move(report.diagnostics), report.lines);
}

std::optional<std::vector<protocol::DocumentSymbol>> handle_document_symbol(
    const OpenDocuments& documents, const protocol::DocumentSymbolParams& params) {
  const auto open = open_text(documents, params.uri);
  if (!open) return std::nullopt;
  return to_lsp_document_symbols(analyser::document_symbols(open->text), open->index);
}

std::vector<protocol::CompletionItem> to_lsp_completion_items(const std::vector<analyser::CompletionEntry>& entries,
                                                              const python::LineIndex& index) {
  // Only entries that have a replaced stretch are collected, in entry order, so they can be
  // converted in a single call.
  std::vector<analyser::SourceRange> replaced;
  for (const auto& entry : entries) {
    if (entry.replaces) replaced.push_back(*entry.replaces);
  }
  const auto converted = protocol_ranges(index, replaced);
  std::vector<protocol::CompletionItem> items;
  items.reserve(entries.size());
  size_t next = 0;
  for (const auto& entry : entries) {
    protocol::CompletionItem item{entry.label, completion_kind(entry.kind), entry.detail, std::nullopt};
    // `next` advances only for entries with a stretch. For entries A (none), B and C, `replaced`
    // is [B, C], so B gets converted[0] and C gets converted[1].
    if (entry.replaces) item.replaces = converted[next++];
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<protocol::DocumentSymbol> to_lsp_document_symbols(const std::vector<analyser::OutlineNode>& nodes,
                                                              const python::LineIndex& index) {
  std::vector<analyser::SourceRange> ranges;
  // Starting at depth 0 means top-level nodes count as the first level against MAX_OUTLINE_DEPTH.
  collect_outline_ranges(nodes, 0, ranges);
  const auto converted = protocol_ranges(index, ranges);
  std::vector<protocol::DocumentSymbol> symbols;
  size_t next = 0;
  // The same nodes, the same starting depth and a fresh `next` of 0 make this walk read
  // `converted` in exactly the order it was filled.
  append_document_symbols(nodes, converted, next, 0, symbols);
  return symbols;
}

}  // namespace marvolt::core
