#include "analyser/navigation/occurrences.h"

#include <algorithm>
#include <string>

#include "analyser/analyser.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/navigation/cursor.h"
#include "analyser/navigation/facts.h"
#include "analyser/navigation/view.h"
#include "analyser/project/parse.h"

namespace marvolt::navigation {
namespace {

// The target of a column line (`name: annotation`) in a class body; null for any other statement.
const python::Expr* column_target(const python::Stmt& stmt) {
  const auto* annotated = stmt.as<python::AnnAssign>();
  if (!annotated || !annotated->target->as<python::Name>()) return nullptr;
  return annotated->target;
}

// A text with its view and the column references of its typed functions.
struct OccurrenceSource {
  FileView view;
  std::vector<engine::ColumnReference> references;
};

std::optional<OccurrenceSource> occurrence_source(std::string_view text) {
  auto view = single_file_view(text);
  if (!view) return std::nullopt;
  auto references = collect_column_references(project::module_functions(*view->module), view->text,
                                              view->line_index, *view->schemas, *view->symbols);
  return OccurrenceSource{std::move(*view), std::move(references)};
}

std::optional<std::string> name_under(const OccurrenceSource& source, uint32_t offset) {
  for (const auto& reference : source.references) {
    if (range_holds(reference.range, offset)) return reference.name;
  }
  for (const auto& schema : *source.view.schemas) {
    for (const python::Stmt* stmt : model::schema_class(schema).body) {
      const python::Expr* target = column_target(*stmt);
      if (target && range_holds(target->range, offset)) return std::string(target->as<python::Name>()->id);
    }
  }
  return std::nullopt;
}

// Which occurrences are asked for and how: rename narrows string literals to their content;
// references may leave the declarations out.
struct OccurrenceForm {
  bool narrow = false;
  analyser::Declarations declarations = analyser::Declarations::Included;
};

// The column lines of the text's schema classes that declare `name`.
void append_declarations(const OccurrenceSource& source, std::string_view name, std::vector<text::ByteRange>& out) {
  for (const auto& schema : *source.view.schemas) {
    for (const python::Stmt* stmt : model::schema_class(schema).body) {
      const python::Expr* target = column_target(*stmt);
      if (target && target->as<python::Name>()->id == name) out.push_back(target->range);
    }
  }
}

// The occurrences of `name` in collection order (declarations, then references), then sorted
// stably by start with neighbours equal at both ends removed.
std::vector<text::ByteRange> occurrences_of(const OccurrenceSource& source, std::string_view name,
                                            OccurrenceForm form) {
  std::vector<text::ByteRange> ranges;
  if (form.declarations == analyser::Declarations::Included) append_declarations(source, name, ranges);
  for (const auto& reference : source.references) {
    if (reference.name != name) continue;
    ranges.push_back(form.narrow ? narrow_to_string_content(source.view.text, reference.range) : reference.range);
  }
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](text::ByteRange a, text::ByteRange b) { return a.start < b.start; });
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  return ranges;
}

std::optional<std::vector<text::ByteRange>> occurrences_at(std::string_view text, uint64_t line, uint64_t character,
                                                           OccurrenceForm form) {
  const auto source = occurrence_source(text);
  if (!source) return std::nullopt;
  const auto offset = cursor_offset(source->view.line_index, source->view.text, line, character);
  if (!offset) return std::nullopt;
  const auto name = name_under(*source, *offset);
  if (!name) return std::nullopt;
  return occurrences_of(*source, *name, form);
}

std::vector<model::SourceRange> source_ranges(std::string_view text, const std::vector<text::ByteRange>& ranges) {
  return engine::to_source_ranges(text, python::build_line_index(text), ranges);
}

bool is_quote(char c) { return c == '\'' || c == '"'; }

bool is_prefix_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

text::ByteRange narrow_to_string_content(std::string_view text, text::ByteRange range) {
  if (range.end > text.size() || range.start >= range.end) return range;
  const std::string_view literal = text.substr(range.start, range.end - range.start);
  size_t prefix = 0;
  while (prefix < literal.size() && prefix < 2 && is_prefix_letter(literal[prefix])) ++prefix;
  if (prefix == literal.size() || !is_quote(literal[prefix])) return range;
  const std::string_view body = literal.substr(prefix);
  const std::string triple(3, body.front());
  const size_t quotes = body.starts_with(triple) ? 3 : 1;
  const std::string_view opening = body.substr(0, quotes);
  if (2 * quotes >= body.size() || !body.ends_with(opening)) return range;
  return {static_cast<uint32_t>(range.start + prefix + quotes), static_cast<uint32_t>(range.end - quotes)};
}

std::optional<std::vector<text::ByteRange>> symbol_occurrences(std::string_view text, uint64_t line,
                                                              uint64_t character) {
  return occurrences_at(text, line, character, {.narrow = true});
}

std::vector<model::SourceRange> column_reference_ranges(std::string_view text, uint64_t line, uint64_t character,
                                                        analyser::Declarations declarations) {
  const auto ranges = occurrences_at(text, line, character, {.narrow = false, .declarations = declarations});
  if (!ranges) return {};
  return source_ranges(text, *ranges);
}

std::optional<model::SourceRange> symbol_range_at(std::string_view text, uint64_t line, uint64_t character) {
  const auto index = python::build_line_index(text);
  const auto offset = cursor_offset(index, text, line, character);
  if (!offset) return std::nullopt;
  const auto ranges = symbol_occurrences(text, line, character);
  if (!ranges) return std::nullopt;
  for (const auto& range : *ranges) {
    if (range_holds(range, *offset)) return engine::to_source_range(text, index, range);
  }
  return std::nullopt;
}

std::vector<model::SourceRange> symbol_occurrence_ranges(std::string_view text, uint64_t line, uint64_t character) {
  const auto ranges = symbol_occurrences(text, line, character);
  if (!ranges) return {};
  return source_ranges(text, *ranges);
}

}  // namespace marvolt::navigation

namespace marvolt::analyser {

std::vector<SourceRange> column_reference_ranges(const std::vector<ProjectFile>& files, const Cursor& cursor,
                                                Declarations declarations) {
  const auto text = navigation::cursor_file_text(files, cursor.path);
  if (!text) return {};
  return navigation::column_reference_ranges(*text, cursor.line, cursor.character, declarations);
}

std::vector<SourceRange> symbol_occurrence_ranges(const std::vector<ProjectFile>& files, const Cursor& cursor) {
  const auto text = navigation::cursor_file_text(files, cursor.path);
  if (!text) return {};
  return navigation::symbol_occurrence_ranges(*text, cursor.line, cursor.character);
}

std::optional<SourceRange> symbol_range_at(const std::vector<ProjectFile>& files, const Cursor& cursor) {
  const auto text = navigation::cursor_file_text(files, cursor.path);
  if (!text) return std::nullopt;
  return navigation::symbol_range_at(*text, cursor.line, cursor.character);
}

}  // namespace marvolt::analyser
