#include "analyser/navigation/completion.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/types.h"
#include "analyser/navigation/column_detail.h"
#include "analyser/navigation/cursor.h"
#include "analyser/navigation/facts.h"
#include "analyser/navigation/occurrences.h"
#include "analyser/navigation/search.h"
#include "analyser/project/parse.h"

namespace marvolt::navigation {
namespace {

using analyser::CompletionEntry;
using analyser::CompletionKind;

std::vector<CompletionEntry> distinct_fields(std::span<const std::string> names) {
  std::vector<CompletionEntry> entries;
  std::set<std::string_view> seen;
  for (const auto& name : names) {
    if (seen.insert(name).second) entries.push_back({name, std::nullopt, CompletionKind::FieldCompletion});
  }
  return entries;
}

bool in_frame_annotation(const python::Module& module, uint32_t offset) {
  for (const python::Stmt* stmt : project::module_functions(module)) {
    for (const auto& param : model::frame_param_annotations(*stmt->as<python::FunctionDef>())) {
      const auto* subscript = param.annotation_expr->as<python::Subscript>();
      if (subscript && range_holds(subscript->slice->range, offset)) return true;
    }
  }
  return false;
}

bool in_column_annotation(const python::ClassDef& def, uint32_t offset) {
  for (const python::Stmt* stmt : def.body) {
    const auto* annotated = stmt->as<python::AnnAssign>();
    if (annotated && range_holds(annotated->annotation->range, offset)) return true;
  }
  return false;
}

bool in_schema_column_annotation(const FileView& view, uint32_t offset) {
  for (const auto& schema : *view.schemas) {
    if (schema.file_index == view.file_index && in_column_annotation(model::schema_class(schema), offset)) return true;
  }
  for (const python::Stmt* stmt : project::module_classes(*view.module)) {
    const auto bases = model::class_base_names(*stmt);
    if (std::find(bases.begin(), bases.end(), std::string_view("Schema")) == bases.end()) continue;
    if (in_column_annotation(*stmt->as<python::ClassDef>(), offset)) return true;
  }
  return false;
}

// The first top-level statement of the function whose value has an attribute name at the offset.
std::optional<AttributeAt> function_attribute_at(const python::FunctionDef& def, uint32_t offset) {
  for (const python::Stmt* stmt : def.body) {
    const python::Expr* value = statement_value(*stmt);
    if (!value) continue;
    if (auto found = find_attribute_at_offset(offset, *value)) return found;
  }
  return std::nullopt;
}

// An attribute on a parameter or on a bound name: the frame it holds.
std::optional<std::vector<CompletionEntry>> attribute_on_name(const FileView& view, const NavigationFacts& facts,
                                                              std::span<const python::Stmt* const> functions,
                                                              uint32_t offset) {
  for (const python::Stmt* stmt : functions) {
    const auto& def = *stmt->as<python::FunctionDef>();
    const auto found = function_attribute_at(def, offset);
    if (!found) continue;
    const auto* receiver = found->receiver->as<python::Name>();
    if (!receiver) continue;
    for (const auto& param : model::frame_param_annotations(def)) {
      const auto* named = std::get_if<model::NamedSchema>(&param.annotation.kind);
      if (param.name != receiver->id || !named) continue;
      if (const auto* schema = model::find_schema_by_name(*view.schemas, named->name)) {
        return frame_column_completions(model::FrameShape{model::Declared{schema}}, *view.schemas);
      }
      break;
    }
    for (auto site = facts.binding_sites.rbegin(); site != facts.binding_sites.rend(); ++site) {
      if (site->name == receiver->id) return frame_column_completions(site->frame, *view.schemas);
    }
  }
  return std::nullopt;
}

// An attribute on a call whose frame the engine recorded.
std::optional<std::vector<CompletionEntry>> attribute_on_call(const FileView& view, const NavigationFacts& facts,
                                                              std::span<const python::Stmt* const> functions,
                                                              uint32_t offset) {
  if (facts.expression_frames.empty()) return std::nullopt;
  for (const python::Stmt* stmt : functions) {
    const auto found = function_attribute_at(*stmt->as<python::FunctionDef>(), offset);
    if (!found) continue;
    for (const auto& recorded : facts.expression_frames) {
      if (recorded.range == found->receiver->range) return frame_column_completions(recorded.frame, *view.schemas);
    }
  }
  return std::nullopt;
}

// The segment of a column path that holds the offset: between the dots around it that stand
// outside backticks, which quote a name holding dots. The backticks of a quoted segment stay
// where the offset lies inside them, so a label with a dot goes between them.
text::ByteRange path_segment_at(std::string_view text, text::ByteRange content, uint32_t offset) {
  text::ByteRange segment = content;
  bool quoted = false;
  for (uint32_t at = content.start; at < content.end; ++at) {
    if (text[at] == '`') {
      quoted = !quoted;
      continue;
    }
    if (text[at] != '.' || quoted) continue;
    if (at >= offset) {
      segment.end = at;
      break;
    }
    segment.start = at + 1;
  }
  if (segment.start < offset && text[segment.start] == '`') ++segment.start;
  if (segment.end > offset && segment.end > segment.start && text[segment.end - 1] == '`') --segment.end;
  return segment;
}

// What choosing a column item in a string literal replaces with its label. Left to itself an
// editor replaces the word before the cursor, which ends at a dot, a space or a dash, so
// `"address."` became `"address.address.city"`. A label read whole (pandas) takes the place of all
// the text between the quotes, whatever was typed or follows. On a path (Spark) the offered names
// fill the segment that holds the cursor, as editors filled it, and the segments around it stay
// (`"o.am"` on the frame of the join alias `o`). The protocol asks for one line that holds the
// cursor; none otherwise.
std::optional<text::ByteRange> label_edit_range(std::string_view text, const engine::ColumnReference& reference,
                                                uint32_t offset) {
  const auto content = string_content(text, reference.range);
  if (!content || offset < content->start || offset > content->end) return std::nullopt;
  const text::ByteRange range =
      reference.reading == engine::LabelReading::Path ? path_segment_at(text, *content, offset) : *content;
  if (text.substr(range.start, range.end - range.start).find_first_of("\r\n") != std::string_view::npos) {
    return std::nullopt;
  }
  return range;
}

// Whether a label written as it is between `quote`s reads back as itself: no backslash, no such
// quote, no line break or other control character.
bool reads_back_between(std::string_view label, char quote) {
  return std::none_of(label.begin(), label.end(), [quote](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '\\' || c == quote || byte < 0x20 || byte == 0x7f;
  });
}

// The columns a reference offers; in a string literal, each that the literal can hold as written
// with the stretch its label replaces.
std::vector<CompletionEntry> reference_completions(const FileView& view, const engine::ColumnReference& reference,
                                                   uint32_t offset) {
  auto entries = frame_column_completions(reference.frame, *view.schemas);
  const auto range = label_edit_range(view.text, reference, offset);
  if (!range) return entries;
  const auto literal = view.text.substr(reference.range.start, reference.range.end - reference.range.start);
  const char quote = literal[literal.find_first_of("\"'")];
  const auto replaced = engine::to_source_range(view.text, view.line_index, *range);
  for (auto& entry : entries) {
    if (reads_back_between(entry.label, quote)) entry.replaces = replaced;
  }
  return entries;
}

}  // namespace

std::vector<CompletionEntry> schema_name_completions(const model::SchemaTable& schemas) {
  std::vector<CompletionEntry> entries;
  entries.reserve(schemas.size());
  for (const auto& schema : schemas) {
    entries.push_back({std::string(model::schema_name(schema)), "Schema", CompletionKind::SchemaCompletion});
  }
  return entries;
}

std::vector<CompletionEntry> type_keyword_completions(const model::SchemaTable& schemas) {
  std::vector<CompletionEntry> entries;
  for (const std::string_view keyword : model::COLUMN_TYPE_KEYWORDS) {
    entries.push_back({std::string(keyword), "marvolt column type", CompletionKind::FieldCompletion});
  }
  for (auto& entry : schema_name_completions(schemas)) entries.push_back(std::move(entry));
  return entries;
}

std::vector<CompletionEntry> frame_column_completions(const model::FrameShape& frame,
                                                      const model::SchemaTable& schemas) {
  if (const auto* declared = model::as<model::Declared>(frame)) {
    std::vector<CompletionEntry> entries;
    for (const auto& column : model::schema_columns(*declared->schema)) {
      entries.push_back({std::string(column.name), column_detail(column, schemas), CompletionKind::FieldCompletion});
    }
    return entries;
  }
  if (const auto* inferred = model::as<model::Inferred>(frame)) {
    std::vector<std::string> names;
    names.reserve(inferred->columns.size());
    for (const auto& column : inferred->columns) names.push_back(column.name);
    return distinct_fields(names);
  }
  return distinct_fields(model::as<model::Grouped>(frame)->keys);
}

std::vector<CompletionEntry> build_completion_items(const FileView& view, const NavigationFacts* given, uint64_t line,
                                                    uint64_t character) {
  const auto offset = cursor_offset(view.line_index, view.text, line, character);
  if (!offset) return {};
  if (in_frame_annotation(*view.module, *offset)) return schema_name_completions(*view.schemas);
  if (in_schema_column_annotation(view, *offset)) return type_keyword_completions(*view.schemas);
  const auto functions = project::module_functions(*view.module);
  FactsAtHand hand{given, std::nullopt};
  const auto& facts = facts_for(view, hand);
  for (const auto& reference : facts.column_references) {
    if (range_holds(reference.range, *offset)) return reference_completions(view, reference, *offset);
  }
  if (auto entries = attribute_on_name(view, facts, functions, *offset)) return std::move(*entries);
  if (auto entries = attribute_on_call(view, facts, functions, *offset)) return std::move(*entries);
  return {};
}

}  // namespace marvolt::navigation
