#include "analyser/navigation/hover.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "analyser/model/frame.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/navigation/column_detail.h"
#include "analyser/navigation/cursor.h"
#include "analyser/navigation/facts.h"
#include "analyser/navigation/search.h"
#include "analyser/project/parse.h"
#include "platform/python/ast_readers.h"

namespace marvolt::navigation {
namespace {

using analyser::HoverFormat;

// U+2014, between a missing column's note and the code that reports it.
constexpr std::string_view EM_DASH = "\xE2\x80\x94";

// `text` between two `mark`s in Markdown; as it is in plain text.
std::string marked_up(HoverFormat format, std::string_view mark, std::string_view text) {
  switch (format) {
    case HoverFormat::Markdown:
      return std::string(mark) + std::string(text) + std::string(mark);
    case HoverFormat::PlainText:
      return std::string(text);
  }
  return std::string(text);
}

std::string strong(HoverFormat format, std::string_view text) { return marked_up(format, "**", text); }
std::string code(HoverFormat format, std::string_view text) { return marked_up(format, "`", text); }
std::string emphasis(HoverFormat format, std::string_view text) { return marked_up(format, "_", text); }

// A fence line of a code block, with its language on the opening one; none in plain text, where
// the block's lines stand as they are.
std::string fence(HoverFormat format, std::string_view language) {
  switch (format) {
    case HoverFormat::Markdown:
      return "```" + std::string(language) + "\n";
    case HoverFormat::PlainText:
      return "";
  }
  return "";
}

// The type text of a column line in a schema's code block: the label without backticks, since
// the block shows it as code already.
std::string code_block_type(const model::SchemaColumn& column, const model::SchemaTable& schemas) {
  const auto type = column_type_name(column, schemas);
  return type ? type->name : "Unknown";
}

// The note on a column that the frame does not have.
std::string missing_column_note(std::string_view name, std::string_view on, HoverFormat format) {
  return emphasis(format, "Column " + code(format, name) + " does not exist on " + std::string(on) + " " +
                              std::string(EM_DASH) + " see D0030.") +
         "\n";
}

// "Did you mean" with the closest column of `frame`, when one is near.
std::string suggestion_line(std::string_view name, const model::FrameShape& frame, HoverFormat format) {
  const auto suggestion = model::suggest_column(name, frame);
  return suggestion ? "Did you mean " + code(format, *suggestion) + "?\n" : "";
}

// "Type: ..." for a column that a declared schema lists by this very name; nothing for an
// inferred frame or a path into nested columns.
std::string declared_type_line(const model::FrameShape& frame, std::string_view name,
                               const model::SchemaTable& schemas, HoverFormat format) {
  const auto* declared = model::as<model::Declared>(frame);
  if (!declared) return "";
  const auto* column = model::find_schema_column(*declared->schema, name);
  if (!column) return "";
  return "Type: " + column_label(*column, schemas, format) + "\n";
}

// Where the reference looked its column up: the frame, named through the join alias (as the
// check names it) when the name went through one.
std::string reference_place(const engine::ColumnReference& reference) {
  const std::string frame = model::describe_frame(reference.frame);
  if (!reference.aliased_column) return frame;
  const auto alias = model::split_column_path(reference.name).front();
  return "alias '" + std::string(alias) + "' (" + frame + ")";
}

bool is_typed(const python::FunctionDef& def) { return !model::frame_param_annotations(def).empty(); }

// A typed module function whose name holds the offset.
const python::FunctionDef* typed_function_at(const python::Module& module, uint32_t offset) {
  for (const python::Stmt* stmt : project::module_functions(module)) {
    const auto& def = *stmt->as<python::FunctionDef>();
    if (range_holds(def.name.range, offset) && is_typed(def)) return &def;
  }
  return nullptr;
}

// A schema named by the whole annotation of a column declared in this file.
const model::SchemaDecl* column_type_schema_at(const FileView& view, uint32_t offset) {
  for (const auto& schema : *view.schemas) {
    if (schema.file_index != view.file_index) continue;
    for (const auto& column : model::schema_columns(schema)) {
      const auto name = python::plain_name(*column.annotation);
      if (!name || !range_holds(column.annotation->range, offset)) continue;
      if (!column_declared_in_view(view, schema, column)) continue;
      if (const auto* named = model::find_schema_by_name(*view.schemas, *name)) return named;
    }
  }
  return nullptr;
}

const engine::BindingSite* first_binding_named(const NavigationFacts& facts, std::string_view name) {
  const auto found = std::find_if(facts.binding_sites.begin(), facts.binding_sites.end(),
                                  [&](const engine::BindingSite& site) { return site.name == name; });
  return found == facts.binding_sites.end() ? nullptr : &*found;
}

// The name under the offset in the first top-level statement of a module function that has one.
std::optional<std::string_view> statement_name_at(const python::Module& module, uint32_t offset) {
  for (const python::Stmt* stmt : project::module_functions(module)) {
    for (const python::Stmt* inner : stmt->as<python::FunctionDef>()->body) {
      const python::Expr* value = statement_value(*inner);
      if (!value) continue;
      if (auto name = find_name_at_offset(offset, *value)) return name;
    }
  }
  return std::nullopt;
}

// Rules 5 to 7, which read the engine's records of the walked functions.
std::optional<std::string> hover_from_facts(const FileView& view, FactsAtHand& hand, uint32_t offset,
                                            HoverFormat format) {
  const auto& facts = facts_for(view, hand);
  for (const auto& reference : facts.column_references) {
    if (range_holds(reference.range, offset)) return hover_column(reference, *view.schemas, format);
  }
  for (const auto& site : facts.binding_sites) {
    if (range_holds(site.range, offset)) return hover_local(site, *view.schemas, format);
  }
  const auto name = statement_name_at(*view.module, offset);
  if (!name) return std::nullopt;
  if (const auto* site = first_binding_named(facts, *name)) return hover_local(*site, *view.schemas, format);
  return std::nullopt;
}

}  // namespace

std::string column_label(const model::SchemaColumn& column, const model::SchemaTable& schemas,
                         HoverFormat format) {
  const auto type = column_type_name(column, schemas);
  return type ? code(format, type->name) + std::string(type->note) : emphasis(format, "unresolved");
}

std::string hover_schema(const model::SchemaDecl& schema, const model::SchemaTable& schemas, HoverFormat format) {
  const std::string name(model::schema_name(schema));
  std::string text = strong(format, "schema") + " " + code(format, name) + "\n\n";
  const auto& columns = model::schema_columns(schema);
  if (columns.empty()) return text + emphasis(format, "no fields") + "\n";
  size_t width = 0;
  for (const auto& column : columns) width = std::max(width, column.name.size());
  text += fence(format, "python") + "class " + name + "(Schema):\n";
  for (const auto& column : columns) {
    text += "    " + std::string(column.name) + ":" + std::string(width - column.name.size(), ' ') + " " +
            code_block_type(column, schemas) + "\n";
  }
  return text + fence(format, "");
}

std::string hover_signature(const python::FunctionDef& def, HoverFormat format) {
  const std::string name(def.name.text);
  std::string text =
      strong(format, "fn " + code(format, name)) + "\n\nTyped signature:\n\n" + fence(format, "") + name + "(";
  std::string returned;
  bool first = true;
  for (const auto& param : model::frame_param_annotations(def)) {
    if (!param.name) {
      returned = " -> " + model::frame_kind_label(param.annotation);
      continue;
    }
    if (!first) text += ", ";
    first = false;
    text += std::string(*param.name) + ": " + model::frame_kind_label(param.annotation);
  }
  return text + ")" + returned + "\n" + fence(format, "");
}

std::string hover_column(const engine::ColumnReference& reference, const model::SchemaTable& schemas,
                         HoverFormat format) {
  const std::string_view column = engine::referenced_column(reference);
  const std::string place = reference_place(reference);
  std::string text = strong(format, "column " + code(format, column)) + "\n\non " + place + "\n\n";
  if (reference.aliased_column || reference.reading == engine::LabelReading::WholeName) {
    // The alias path takes the part after the alias as one column name, as the check does, and a
    // pandas label is one name whole.
    if (model::has_column(reference.frame, column)) {
      return text + declared_type_line(reference.frame, column, schemas, format);
    }
    return text + missing_column_note(column, place, format) + suggestion_line(column, reference.frame, format);
  }
  const auto check = model::frame_column_type(reference.frame, column, schemas);
  if (std::holds_alternative<model::NoIssue>(check)) {
    return text + declared_type_line(reference.frame, column, schemas, format);
  }
  if (const auto* field = std::get_if<model::MissingField>(&check)) {
    return text + missing_column_note(field->name, "the nested struct", format);
  }
  const auto& missing = std::get<model::MissingColumn>(check);
  return text + missing_column_note(missing.name, model::describe_frame(missing.shape), format) +
         suggestion_line(missing.name, missing.shape, format);
}

std::string hover_local(const engine::BindingSite& site, const model::SchemaTable& schemas, HoverFormat format) {
  std::string text =
      strong(format, "local " + code(format, site.name)) + "\n\nBound to " + model::describe_frame(site.frame) + "\n";
  const auto* declared = model::as<model::Declared>(site.frame);
  if (!declared) return text;
  const auto& columns = model::schema_columns(*declared->schema);
  if (columns.empty()) return text;
  text += "\nFields:\n\n";
  for (const auto& column : columns) {
    text += "- " + code(format, column.name) + ": " + column_label(column, schemas, format) + "\n";
  }
  return text;
}

std::optional<std::string> hover_text(const FileView& view, const NavigationFacts* facts, uint64_t line,
                                      uint64_t character, HoverFormat format) {
  const auto offset = cursor_offset(view.line_index, view.text, line, character);
  if (!offset) return std::nullopt;
  if (const auto* schema = schema_class_at(view, *offset)) return hover_schema(*schema, *view.schemas, format);
  if (const auto* def = typed_function_at(*view.module, *offset)) return hover_signature(*def, format);
  if (const auto* schema = frame_annotation_schema_at(view, *offset)) {
    return hover_schema(*schema, *view.schemas, format);
  }
  if (const auto* schema = column_type_schema_at(view, *offset)) return hover_schema(*schema, *view.schemas, format);
  FactsAtHand hand{facts, std::nullopt};
  return hover_from_facts(view, hand, *offset, format);
}

}  // namespace marvolt::navigation
