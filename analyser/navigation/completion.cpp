#include "analyser/navigation/completion.h"

#include <optional>
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "analyser/model/frame_annotation.h"
#include "analyser/model/types.h"
#include "analyser/navigation/column_detail.h"
#include "analyser/navigation/cursor.h"
#include "analyser/navigation/facts.h"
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
    if (range_holds(reference.range, *offset)) return frame_column_completions(reference.frame, *view.schemas);
  }
  if (auto entries = attribute_on_name(view, facts, functions, *offset)) return std::move(*entries);
  if (auto entries = attribute_on_call(view, facts, functions, *offset)) return std::move(*entries);
  return {};
}

}  // namespace marvolt::navigation
