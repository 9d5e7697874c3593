/*
 * Finds every place a column name occurs in one file, starting from a cursor. The name is taken
 * from the first recorded column reference that holds the cursor, else from a column line of one
 * of this file's own schema classes. The occurrences are those declaration lines (when asked for)
 * and the references, sorted by start with duplicates dropped, then turned into source ranges.
 * Each public form either parses a text alone and walks it on every call, or reads a project view
 * with facts already kept. The rename-style forms narrow a string-literal reference to the text
 * between its quotes.
 */
#include "analyser/navigation/occurrences.h"

#include <algorithm>
#include <span>
#include <string>

#include "analyser/engine/diagnostics.h"
#include "analyser/navigation/cursor.h"
#include "analyser/navigation/facts.h"
#include "analyser/navigation/view.h"
#include "analyser/project/parse.h"

namespace marvolt::navigation {
namespace {

// The target of a column line (`name: annotation`) in a class body; null for any other statement.
const python::Expr* column_target(const python::Stmt& stmt) {
  // Only `name: annotation` with a plain Name target counts, so callers read the target as a Name
  // without checking; `a.b: int` or `x[0]: int` give null.
  const auto* annotated = stmt.as<python::AnnAssign>();
  if (!annotated || !annotated->target->as<python::Name>()) return nullptr;
  return annotated->target;
}

// A view with the column references of its typed functions.
struct OccurrenceSource {
  // Both members refer to data held elsewhere: the view and the references must outlive the
  // source.
  const FileView& view;
  std::span<const engine::ColumnReference> references;
};

// The column lines of the view's own schema classes, in table order: a project view's table holds
// imported schemas too, whose declarations lie in other files.
template <typename Visit>
void for_each_own_column_target(const FileView& view, const Visit& visit) {
  for (const auto& schema : *view.schemas) {
    // A schema declared in another file has ranges in that file's text, so it is skipped.
    if (schema.file_index != view.file_index) continue;
    for (const python::Stmt* stmt : model::schema_class(schema).body) {
      if (const python::Expr* target = column_target(*stmt)) visit(*target);
    }
  }
}

std::optional<std::string> name_under(const OccurrenceSource& source, uint32_t offset) {
  // References are searched first, so a cursor on a reference wins over a declaration. Among
  // references, the first in facts order that holds the offset wins.
  for (const auto& reference : source.references) {
    if (range_holds(reference.range, offset)) return reference.name;
  }
  std::optional<std::string> name;
  for_each_own_column_target(source.view, [&](const python::Expr& target) {
    // The `!name` test keeps the first declaration holding the offset; the visit still runs over
    // the rest without changing it.
    if (!name && range_holds(target.range, offset)) name = std::string(target.as<python::Name>()->id);
  });
  return name;
}

// Which occurrences are asked for and how: rename narrows string literals to their content;
// references may leave the declarations out.
struct OccurrenceForm {
  bool narrow = false;
  analyser::Declarations declarations = analyser::Declarations::Included;
};

// The occurrences of `name` in collection order (declarations, then references), then sorted
// stably by start with neighbours equal at both ends removed.
std::vector<text::ByteRange> occurrences_of(const OccurrenceSource& source, std::string_view name,
                                            OccurrenceForm form) {
  std::vector<text::ByteRange> ranges;
  if (form.declarations == analyser::Declarations::Included) {
    for_each_own_column_target(source.view, [&](const python::Expr& target) {
      if (target.as<python::Name>()->id == name) ranges.push_back(target.range);
    });
  }
  for (const auto& reference : source.references) {
    if (reference.name != name) continue;
    // Example of narrowing: a reference over `"ab"` at bytes 10 to 14 narrows to 11 to 13.
    ranges.push_back(form.narrow ? narrow_to_string_content(source.view.text, reference.range) : reference.range);
  }
  // Sorting stably keeps collection order for ranges with the same start. `unique` then drops only
  // adjacent equal ranges, so a declaration and a reference with the same range become one.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](text::ByteRange a, text::ByteRange b) { return a.start < b.start; });
  ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  return ranges;
}

std::optional<std::vector<text::ByteRange>> occurrences_at(const OccurrenceSource& source, uint64_t line,
                                                           uint64_t character, OccurrenceForm form) {
  const auto offset = cursor_offset(source.view.line_index, source.view.text, line, character);
  if (!offset) return std::nullopt;
  const auto name = name_under(source, *offset);
  // Empty (not an empty list) when no column name lies under the cursor.
  if (!name) return std::nullopt;
  return occurrences_of(source, *name, form);
}

std::vector<model::SourceRange> reference_ranges(const OccurrenceSource& source, uint64_t line, uint64_t character,
                                                 analyser::Declarations declarations) {
  // No narrowing here: references keep their quotes in the ranges they report.
  const auto ranges = occurrences_at(source, line, character, {.narrow = false, .declarations = declarations});
  if (!ranges) return {};
  return engine::to_source_ranges(source.view.text, source.view.line_index, *ranges);
}

std::optional<model::SourceRange> range_at(const OccurrenceSource& source, uint64_t line, uint64_t character) {
  // The offset is needed again to pick the occurrence that holds the cursor. With narrowing, a
  // cursor on the opening quote at byte 10 of `"ab"` lies outside 11 to 13, so the result is
  // empty.
  const auto offset = cursor_offset(source.view.line_index, source.view.text, line, character);
  if (!offset) return std::nullopt;
  const auto ranges = occurrences_at(source, line, character, {.narrow = true});
  if (!ranges) return std::nullopt;
  for (const auto& range : *ranges) {
    if (range_holds(range, *offset)) return engine::to_source_range(source.view.text, source.view.line_index, range);
  }
  return std::nullopt;
}

std::vector<model::SourceRange> occurrence_ranges(const OccurrenceSource& source, uint64_t line, uint64_t character) {
  // Narrowed the same way as range_at, so the highlighted ranges match the ones a rename would
  // edit.
  const auto ranges = occurrences_at(source, line, character, {.narrow = true});
  if (!ranges) return {};
  return engine::to_source_ranges(source.view.text, source.view.line_index, *ranges);
}

// `answer` of the text alone with the references of a walk made now; `none` when the text does
// not parse.
template <typename Answer, typename None>
auto with_text_alone(std::string_view text, const Answer& answer, None none) {
  // Parsing fails when there is no view, and then `none` is returned. `references` lives until
  // `answer` returns, which keeps the span in the source valid. Nothing from the walk is kept
  // between calls.
  const auto view = single_file_view(text);
  if (!view) return none;
  const auto references = collect_column_references(project::module_functions(*view->module), view->text,
                                                    view->line_index, *view->schemas, *view->symbols);
  return answer(OccurrenceSource{*view, references});
}

bool is_quote(char c) { return c == '\'' || c == '"'; }

// Up to two ASCII letters before the quote are taken as the literal's prefix, as in `rb'x'` or
// `f"x"`.
bool is_prefix_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<text::ByteRange> string_content(std::string_view text, text::ByteRange range) {
  // Empty, reversed, or past-the-end ranges give no content.
  if (range.end > text.size() || range.start >= range.end) return std::nullopt;
  const std::string_view literal = text.substr(range.start, range.end - range.start);
  size_t prefix = 0;
  while (prefix < literal.size() && prefix < 2 && is_prefix_letter(literal[prefix])) ++prefix;
  // A third letter, or anything other than a quote after the prefix, means the range is not a
  // string literal. The check that the prefix is shorter than the literal also makes
  // `body.front()` valid.
  if (prefix == literal.size() || !is_quote(literal[prefix])) return std::nullopt;
  const std::string_view body = literal.substr(prefix);
  const std::string triple(3, body.front());
  // Example: `rb'''x'''` (9 bytes) has prefix 2, and the body starts with three quotes, so quotes
  // is 3 and the content is `x`, from start+5 to end-3.
  const size_t quotes = body.starts_with(triple) ? 3 : 1;
  const std::string_view opening = body.substr(0, quotes);
  // A lone `'''` has quotes 3 but only 3 bytes, which fails 2*3 <= 3. `''` gives an empty content
  // range.
  if (2 * quotes > body.size() || !body.ends_with(opening)) return std::nullopt;
  return text::ByteRange{static_cast<uint32_t>(range.start + prefix + quotes), static_cast<uint32_t>(range.end - quotes)};
}

text::ByteRange narrow_to_string_content(std::string_view text, text::ByteRange range) {
  const auto content = string_content(text, range);
  // An empty literal such as `""` keeps its whole range, so the result is never zero-width.
  if (!content || content->start == content->end) return range;
  return *content;
}

std::optional<std::vector<text::ByteRange>> symbol_occurrences(std::string_view text, uint64_t line,
                                                               uint64_t character) {
  // Each text-alone form parses and walks the text again on every call.
  return with_text_alone(
      text, [&](const OccurrenceSource& source) { return occurrences_at(source, line, character, {.narrow = true}); },
      std::optional<std::vector<text::ByteRange>>());
}

std::vector<model::SourceRange> column_reference_ranges(std::string_view text, uint64_t line, uint64_t character,
                                                        analyser::Declarations declarations) {
  return with_text_alone(
      text, [&](const OccurrenceSource& source) { return reference_ranges(source, line, character, declarations); },
      std::vector<model::SourceRange>());
}

std::optional<model::SourceRange> symbol_range_at(std::string_view text, uint64_t line, uint64_t character) {
  return with_text_alone(
      text, [&](const OccurrenceSource& source) { return range_at(source, line, character); },
      std::optional<model::SourceRange>());
}

std::vector<model::SourceRange> symbol_occurrence_ranges(std::string_view text, uint64_t line, uint64_t character) {
  return with_text_alone(
      text, [&](const OccurrenceSource& source) { return occurrence_ranges(source, line, character); },
      std::vector<model::SourceRange>());
}

std::vector<model::SourceRange> column_reference_ranges(const FileView& view, const NavigationFacts& facts,
                                                        uint64_t line, uint64_t character,
                                                        analyser::Declarations declarations) {
  // Declarations still come from the view's schemas; only the references come from the kept facts.
  return reference_ranges({view, facts.column_references}, line, character, declarations);
}

std::optional<model::SourceRange> symbol_range_at(const FileView& view, const NavigationFacts& facts, uint64_t line,
                                                  uint64_t character) {
  return range_at({view, facts.column_references}, line, character);
}

std::vector<model::SourceRange> symbol_occurrence_ranges(const FileView& view, const NavigationFacts& facts,
                                                         uint64_t line, uint64_t character) {
  return occurrence_ranges({view, facts.column_references}, line, character);
}

}  // namespace marvolt::navigation
