/*
 * Finds the definition of what lies under a cursor. definition_target_at turns the cursor into a
 * byte offset and tries, in order, the import links, a schema class name, a schema named in a
 * frame annotation, a schema named in a column annotation of this file, and then the recorded
 * column references; the first match wins. Schema matches land on the class name in the schema's
 * own file, and import links land on the start of the imported file. import_links is computed
 * separately and passed in, so the links must come from the same view.
 */
#include "analyser/navigation/definition.h"

#include <string>
#include <utility>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/navigation/cursor.h"
#include "analyser/navigation/facts.h"
#include "analyser/navigation/search.h"
#include "analyser/project/imports.h"
#include "platform/python/ast_readers.h"

namespace marvolt::navigation {
namespace {

// The range of the class's name, in the file that holds the schema.
DefinitionTarget class_name_target(const model::SchemaDecl& schema) {
  return {schema.file_index, model::schema_class(schema).name.range};
}

// The module of a from-import as an import binding, for the resolution the file context uses.
project::ImportBinding module_binding(const python::ImportFrom& from_import) {
  // The relative level is carried over unchanged; only the dotted module text is split.
  project::ImportBinding binding;
  binding.level = from_import.level;
  const std::string_view name = from_import.module->text;
  size_t start = 0;
  while (true) {
    const size_t dot = name.find('.', start);
    // When no dot remains, substr with npos takes the rest of the name. For example, "pkg.mod"
    // gives "pkg" and then "mod", and a name with no dot gives a single segment.
    binding.module_path.emplace_back(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return binding;
    start = dot + 1;
  }
}

// Searches by recursion, capped at MAX_SEARCH_DEPTH. Only a subscript's slice is searched, so in
// DataFrame[Orders] the outer name never matches. Tuple elements are tried left to right, and any
// other expression kind gives nothing.
const model::SchemaDecl* schema_reference(const python::Expr& annotation, uint32_t offset,
                                          const model::SchemaTable& schemas, uint32_t depth) {
  if (depth > MAX_SEARCH_DEPTH) return nullptr;
  if (const auto* subscript = annotation.as<python::Subscript>()) {
    return schema_reference(*subscript->slice, offset, schemas, depth + 1);
  }
  if (const auto name = python::plain_name(annotation)) {
    // A plain name counts only when the cursor is within it and it names a known schema.
    return range_holds(annotation.range, offset) ? model::find_schema_by_name(schemas, *name) : nullptr;
  }
  if (const auto* tuple = annotation.as<python::Tuple>()) {
    for (const python::Expr* element : tuple->elements) {
      if (const auto* found = schema_reference(*element, offset, schemas, depth + 1)) return found;
    }
  }
  return nullptr;
}

// A schema named in the annotation of a column declared in this file.
const model::SchemaDecl* column_annotation_schema_at(const FileView& view, uint32_t offset) {
  // Only schemas declared in this file are searched.
  for (const auto& schema : *view.schemas) {
    if (schema.file_index != view.file_index) continue;
    for (const auto& column : model::schema_columns(schema)) {
      if (!range_holds(column.annotation->range, offset)) continue;
      const auto* found = schema_reference_at(*column.annotation, offset, *view.schemas);
      // When column_declared_in_view refuses the column, the search goes on with later columns.
      if (found && column_declared_in_view(view, schema, column)) return found;
    }
  }
  return nullptr;
}

// The first annotated statement of the class body that declares `name`.
const python::Expr* declaration_target(const python::ClassDef& def, std::string_view name) {
  // Statements that are not annotated, and targets that are not plain names, are skipped.
  for (const python::Stmt* stmt : def.body) {
    const auto* annotated = stmt->as<python::AnnAssign>();
    if (!annotated) continue;
    const auto target = python::plain_name(*annotated->target);
    if (target && *target == name) return annotated->target;
  }
  return nullptr;
}

// The declaration of a column that the reference found on a declared schema (for `alias.column`,
// the column on the alias's frame): its name in the schema's own body, else (an inherited column) its annotation, in the file of the class that
// declares it, which for a schema extending an imported one is the imported schema's file.
std::optional<DefinitionTarget> column_target(const FileView& view, const engine::ColumnReference& reference) {
  // Inferred and grouped frames have no schema body to point into.
  const auto* declared = model::as<model::Declared>(reference.frame);
  if (!declared) return std::nullopt;
  const model::SchemaDecl& schema = *declared->schema;
  const std::string_view name = engine::referenced_column(reference);
  const auto* column = model::find_schema_column(schema, name);
  // A name that is not a column of the schema gives no target.
  if (!column) return std::nullopt;
  if (const auto* target = declaration_target(model::schema_class(schema), name)) {
    return DefinitionTarget{schema.file_index, target->range};
  }
  const python::Stmt* declaring = model::column_declaring_class(schema, *column);
  // Uses the schema's own file when no declaring class is found or when the declaring class is the
  // schema's class itself.
  const size_t file = declaring && declaring != schema.class_def ? declaring_file(view, *declaring) : schema.file_index;
  // An inherited column points at its annotation, not at its name.
  return DefinitionTarget{file, column->annotation->range};
}

}  // namespace

// The public entry starts the recursion at depth 0.
const model::SchemaDecl* schema_reference_at(const python::Expr& annotation, uint32_t offset,
                                             const model::SchemaTable& schemas) {
  return schema_reference(annotation, offset, schemas, 0);
}

std::vector<ImportLink> import_links(const FileView& view) {
  std::vector<ImportLink> links;
  const project::ParsedProject* parsed = view_project(view);
  // Without a parsed project there is nothing to resolve against, so no links are made.
  if (!parsed) return links;
  const std::string_view path = parsed->files[view.file_index].path;
  // Only top-level statements are scanned, so imports nested in functions or classes give no link.
  for (const python::Stmt* stmt : view.module->body) {
    const auto* from_import = stmt->as<python::ImportFrom>();
    // A from-import with no module text has nothing to resolve and is skipped.
    if (!from_import || !from_import->module) continue;
    const auto target = project::resolve_import_target(module_binding(*from_import), path, parsed->root);
    if (!target) continue;
    const auto file = parsed->file_index.find(*target);
    if (file == parsed->file_index.end()) continue;
    // The link covers the module text, for example pkg.mod in from pkg.mod import X.
    links.push_back({from_import->module->range, file->second});
  }
  return links;
}

std::optional<DefinitionTarget> definition_target_at(const FileView& view, const NavigationFacts* facts,
                                                     uint64_t line, uint64_t character,
                                                     const std::vector<ImportLink>& links) {
  const auto offset = cursor_offset(view.line_index, view.text, line, character);
  if (!offset) return std::nullopt;
  for (const auto& link : links) {
    // The empty range at offset 0 places the target at the very start of the imported file.
    if (range_holds(link.range, *offset)) return DefinitionTarget{link.file_index, {0, 0}};
  }
  // The order of these rules matters: a cursor matched here is never tried against a later rule.
  if (const auto* schema = schema_class_at(view, *offset)) return class_name_target(*schema);
  if (const auto* schema = frame_annotation_schema_at(view, *offset)) return class_name_target(*schema);
  if (const auto* schema = column_annotation_schema_at(view, *offset)) return class_name_target(*schema);
  // Facts are used as given; otherwise they are gathered only now, after the cheaper schema rules
  // have failed.
  FactsAtHand hand{facts, std::nullopt};
  for (const auto& reference : facts_for(view, hand).column_references) {
    // The first reference holding the offset decides the result, even when column_target finds
    // nothing for it.
    if (range_holds(reference.range, *offset)) return column_target(view, reference);
  }
  return std::nullopt;
}

}  // namespace marvolt::navigation
