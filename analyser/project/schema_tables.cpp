#include "analyser/project/schema_tables.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analyser/project/imports.h"

namespace marvolt::project {
namespace {

struct ImportedName {
  ImportBinding binding;
  size_t target = 0;  // a parsed project file
};

// What a file's table is built from besides the other files' tables; none of it changes from one
// round to the next, so it is read once.
struct FileInputs {
  bool parsed = false;
  model::SchemaTable own;  // collect_schemas, with the file's index
  model::ClassesByName classes;
  std::vector<ImportedName> imports;  // in import order
  // The file's classes that are none of its own schemas, and for each base name the candidates
  // naming it.
  std::vector<const python::Stmt*> candidates;
  std::unordered_map<std::string_view, std::vector<size_t>> named_by;  // looked up only
};

FileInputs file_inputs(const ParsedProject& project, size_t file, const ModuleIndex& own,
                       std::span<const std::optional<ModuleIndex>> module_index) {
  FileInputs inputs;
  inputs.parsed = true;
  inputs.own = model::collect_schemas(own.classes);
  for (auto& schema : inputs.own) schema.file_index = file;
  inputs.classes = model::first_class_by_name(own.classes);
  const python::Module* module = parsed_module(project.modules[file]);
  for (ImportBinding& binding : collect_from_imports(*module)) {
    const auto path = resolve_import_target(binding, project.files[file].path, project.root);
    if (!path) continue;
    const auto target = project.file_index.find(*path);
    if (target == project.file_index.end() || target->second >= module_index.size() ||
        !module_index[target->second]) {
      continue;
    }
    inputs.imports.push_back({std::move(binding), target->second});
  }
  for (const python::Stmt* class_stmt : own.classes) {
    if (model::table_holds_class(inputs.own, class_stmt)) continue;
    for (const std::string_view base : model::class_base_names(*class_stmt)) {
      inputs.named_by[base].push_back(inputs.candidates.size());
    }
    inputs.candidates.push_back(class_stmt);
  }
  return inputs;
}

model::SchemaDecl imported_copy(const model::SchemaDecl& schema, const ImportBinding& binding) {
  model::SchemaDecl copy;
  copy.ancestors = schema.ancestors;
  copy.class_def = schema.class_def;
  copy.file_index = schema.file_index;
  if (binding.local_name != model::schema_class(schema).name.text) copy.alias = binding.local_name;
  return copy;
}

// The file's classes that extend a schema of the table, or extend such a class, at any depth and
// in any order of declaration: marks spread from the classes naming a schema of the table to the
// classes naming them, as they do within a module, and the marked classes are appended in class
// order.
void add_classes_extending_imports(const FileInputs& inputs, size_t file, model::SchemaTable& table) {
  const auto& candidates = inputs.candidates;
  std::vector<bool> chosen(candidates.size(), false);
  std::vector<size_t> work;
  for (size_t i = 0; i < candidates.size(); ++i) {
    // A file that imports its own schema already holds the class.
    if (model::table_holds_class(table, candidates[i])) continue;
    for (const std::string_view base : model::class_base_names(*candidates[i])) {
      if (model::find_schema_by_name(table, base) == nullptr) continue;
      chosen[i] = true;
      work.push_back(i);
      break;
    }
  }
  while (!work.empty()) {
    const size_t extended = work.back();
    work.pop_back();
    const auto naming = inputs.named_by.find(candidates[extended]->as<python::ClassDef>()->name.text);
    if (naming == inputs.named_by.end()) continue;
    for (const size_t derived : naming->second) {
      if (chosen[derived] || model::table_holds_class(table, candidates[derived])) continue;
      chosen[derived] = true;
      work.push_back(derived);
    }
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!chosen[i]) continue;
    model::SchemaDecl decl;
    decl.ancestors = model::collect_schema_ancestors(*candidates[i], inputs.classes, table);
    decl.class_def = candidates[i];
    decl.file_index = file;
    table.push_back(std::move(decl));
  }
}

model::SchemaTable table_in_view(const FileInputs& inputs, size_t file, std::span<const model::SchemaTable> tables) {
  model::SchemaTable table = inputs.own;
  const size_t own = table.size();
  for (const ImportedName& imported : inputs.imports) {
    const model::SchemaDecl* schema = model::find_schema_by_name(tables[imported.target], imported.binding.imported_name);
    if (schema != nullptr) table.push_back(imported_copy(*schema, imported.binding));
  }
  // Without an imported schema, the own schemas' ancestors are complete and nothing extends one.
  if (table.size() == own) return table;
  // The own schemas' ancestors were collected before anything was imported, so a base naming an
  // imported schema (`class RefTrip(Trip, Own)` with `Own` a schema of the file) brought none of
  // its columns. A base the file declares itself is still looked up among its classes first.
  for (size_t i = 0; i < own; ++i) {
    table[i].ancestors = model::collect_schema_ancestors(*table[i].class_def, inputs.classes, table);
  }
  add_classes_extending_imports(inputs, file, table);
  return table;
}

bool same_schemas(const model::SchemaTable& a, const model::SchemaTable& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].class_def != b[i].class_def || a[i].alias != b[i].alias || a[i].file_index != b[i].file_index ||
        a[i].ancestors != b[i].ancestors) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<model::SchemaTable> build_schema_tables(const ParsedProject& project,
                                                    std::span<const std::optional<ModuleIndex>> module_index) {
  const size_t count = std::min(project.modules.size(), module_index.size());
  std::vector<FileInputs> inputs(count);
  std::vector<std::vector<size_t>> importers(count);
  std::vector<size_t> dirty;
  for (size_t file = 0; file < count; ++file) {
    if (!module_index[file]) continue;
    inputs[file] = file_inputs(project, file, *module_index[file], module_index);
    dirty.push_back(file);
    for (const ImportedName& imported : inputs[file].imports) {
      auto& of_target = importers[imported.target];
      if (of_target.empty() || of_target.back() != file) of_target.push_back(file);
    }
  }
  std::vector<model::SchemaTable> tables(project.modules.size());
  // Every round reads the tables of the round before, so the result does not depend on the order
  // in which files are built; round r sees what a file r files away declares.
  for (size_t round = 0; round <= MAX_SCHEMA_IMPORT_HOPS && !dirty.empty(); ++round) {
    std::vector<model::SchemaTable> made;
    made.reserve(dirty.size());
    for (const size_t file : dirty) made.push_back(table_in_view(inputs[file], file, tables));
    std::vector<size_t> next;
    for (size_t i = 0; i < dirty.size(); ++i) {
      if (same_schemas(tables[dirty[i]], made[i])) continue;
      tables[dirty[i]] = std::move(made[i]);
      next.insert(next.end(), importers[dirty[i]].begin(), importers[dirty[i]].end());
    }
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    dirty = std::move(next);
  }
  return tables;
}

}  // namespace marvolt::project
