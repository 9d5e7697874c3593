#include "analyser/project/imports.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>
#include <utility>

#include "analyser/model/messages.h"
#include "analyser/model/rules.h"
#include "platform/os/paths.h"
#include "platform/python/ast_readers.h"
#include "platform/python/module_names.h"

namespace marvolt::project {
namespace {

// The extension that makes a module name a project file name.
constexpr std::string_view MODULE_EXTENSION = "mrv";

std::vector<std::string> split_module_name(std::string_view name) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (true) {
    const size_t dot = name.find('.', pos);
    parts.emplace_back(name.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
    if (dot == std::string_view::npos) return parts;
    pos = dot + 1;
  }
}

// Merges what the target module exports under the binding's name into the context. Returns
// whether the name was found at all (a schema, a class or an annotated module variable).
// export_print stands for exactly what this reads of the target, so that a kept check of an
// importer is trusted only while this would merge the same: change the two together.
bool merge_exported_name(const ImportBinding& binding, size_t target, const ModuleIndex& target_index,
                         FileContext& context) {
  bool found = false;
  // Only the target's own schemas count: what it imports itself is not re-exported.
  const model::SchemaTable target_schemas = model::collect_schemas(target_index.classes);
  const auto schema = std::find_if(target_schemas.begin(), target_schemas.end(), [&](const model::SchemaDecl& s) {
    return model::schema_class(s).name.text == binding.imported_name;
  });
  if (schema != target_schemas.end()) {
    model::SchemaDecl copy;
    copy.ancestors = schema->ancestors;
    copy.class_def = schema->class_def;
    if (binding.local_name != binding.imported_name) copy.alias = binding.local_name;
    copy.file_index = target;
    context.schemas.push_back(std::move(copy));
    found = true;
  }

  const auto& target_symbols = target_index.symbols;
  if (const auto cls = target_symbols.classes.find(binding.imported_name); cls != target_symbols.classes.end()) {
    context.symbols.classes.insert_or_assign(binding.local_name, cls->second);
    for (const auto& [key, attribute] : target_symbols.class_attributes) {
      if (key.first != binding.imported_name) continue;
      context.symbols.class_attributes.insert_or_assign({binding.local_name, key.second}, attribute);
    }
    found = true;
  }

  if (const auto variable = target_symbols.module_variables.find(binding.imported_name);
      variable != target_symbols.module_variables.end()) {
    context.symbols.module_variables.insert_or_assign(binding.local_name, variable->second);
    found = true;
  }
  return found;
}

// The file's own schemas were collected before anything was imported, so a base naming an
// imported schema (`class RefTrip(Trip, Own)` with `Own` a schema of the file) brought none of its
// columns. Collected again against the whole table: a base the file declares itself is still
// looked up among its classes first, so only such imported names add anything.
void complete_own_ancestors(const ModuleIndex& own, size_t file, model::SchemaTable& table) {
  for (model::SchemaDecl& schema : table) {
    if (schema.file_index != file || schema.alias) continue;
    schema.ancestors = model::collect_schema_ancestors(*schema.class_def, own.classes, table);
  }
}

// The file's own classes that extend a schema of the table (imported ones in practice, since its
// own schemas are already there), or extend such a class, at any depth and in any order of
// declaration: marks spread from the classes naming a schema of the table to the classes naming
// them, as they do within a module, and the marked classes are appended in class order.
void add_classes_extending_imports(const ModuleIndex& own, size_t file, model::SchemaTable& table) {
  std::vector<const python::Stmt*> candidates;
  for (const python::Stmt* class_stmt : own.classes) {
    if (!model::table_holds_class(table, class_stmt)) candidates.push_back(class_stmt);
  }
  std::unordered_map<std::string_view, std::vector<size_t>> named_by;  // base name to the candidates naming it
  std::vector<bool> chosen(candidates.size(), false);
  std::vector<size_t> work;
  for (size_t i = 0; i < candidates.size(); ++i) {
    for (const std::string_view base : model::class_base_names(*candidates[i])) {
      named_by[base].push_back(i);
      if (!chosen[i] && model::find_schema_by_name(table, base) != nullptr) {
        chosen[i] = true;
        work.push_back(i);
      }
    }
  }
  while (!work.empty()) {
    const size_t extended = work.back();
    work.pop_back();
    const auto naming = named_by.find(candidates[extended]->as<python::ClassDef>()->name.text);
    if (naming == named_by.end()) continue;
    for (const size_t derived : naming->second) {
      if (chosen[derived]) continue;
      chosen[derived] = true;
      work.push_back(derived);
    }
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!chosen[i]) continue;
    model::SchemaDecl decl;
    decl.ancestors = model::collect_schema_ancestors(*candidates[i], own.classes, table);
    decl.class_def = candidates[i];
    decl.file_index = file;
    table.push_back(std::move(decl));
  }
}

// Whether the target module puts the name in its namespace in any way (a function, a plain
// variable, an import of its own). A star import there may bind any name.
bool module_may_bind(const python::Module& target, std::string_view name) {
  const python::ModuleNames names = python::module_level_names(target);
  return names.star_import || python::binds_name(names, name);
}

}  // namespace

std::vector<ImportBinding> collect_from_imports(const python::Module& module) {
  std::vector<ImportBinding> bindings;
  for (const python::Stmt* stmt : module.body) {
    const auto* from_import = stmt->as<python::ImportFrom>();
    if (from_import == nullptr) continue;
    std::vector<std::string> module_path;
    if (from_import->module) module_path = split_module_name(from_import->module->text);
    for (const python::Alias& alias : from_import->names) {
      if (alias.name.text == "*") continue;
      ImportBinding binding;
      binding.module_path = module_path;
      binding.level = from_import->level;
      binding.imported_name = std::string(alias.name.text);
      binding.local_name = alias.asname ? std::string(alias.asname->text) : binding.imported_name;
      binding.range = alias.range;
      bindings.push_back(std::move(binding));
    }
  }
  return bindings;
}

std::vector<ImportBinding> collect_import_modules(const python::Module& module) {
  std::vector<ImportBinding> bindings;
  for (const python::Stmt* stmt : module.body) {
    const auto* from_import = stmt->as<python::ImportFrom>();
    if (from_import == nullptr || !from_import->module) continue;
    ImportBinding binding;
    binding.module_path = split_module_name(from_import->module->text);
    binding.level = from_import->level;
    binding.range = from_import->module->range;
    bindings.push_back(std::move(binding));
  }
  return bindings;
}

namespace {

std::string export_material_tail(bool bound, bool star_import) {
  return std::string(bound ? "B" : "b") + (star_import ? "S" : "s");
}

std::string_view statement_text(const python::Module& module, const python::Stmt& stmt) {
  return module.text.substr(stmt.range.start, stmt.range.end - stmt.range.start);
}

// The statement's text and where it starts: ranges inside it follow from both.
void add_statement(std::string& material, char kind, const python::Module& module, const python::LineIndex& lines,
                   const python::Stmt& stmt) {
  const auto start = python::position(lines, stmt.range.start);
  material += kind;
  material += std::to_string(start.line);
  material += ':';
  material += std::to_string(start.column);
  material += ':';
  material += statement_text(module, stmt);
}

}  // namespace

size_t export_print(const python::Module& module, const python::ModuleNames& names, const python::LineIndex& lines,
                    std::string_view name) {
  std::string material;
  const auto classes = module_classes(module);
  std::vector<std::string_view> pending = {name};
  std::vector<std::string_view> seen;
  // A chain of bases is as long as the module's classes at most; `seen` ends it.
  while (!pending.empty()) {
    const std::string_view wanted = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), wanted) != seen.end()) continue;
    seen.push_back(wanted);
    for (const python::Stmt* stmt : classes) {
      if (stmt->as<python::ClassDef>()->name.text != wanted) continue;
      add_statement(material, 'C', module, lines, *stmt);
      for (const std::string_view base : model::class_base_names(*stmt)) pending.push_back(base);
    }
  }
  for (const python::Stmt* stmt : module.body) {
    const auto* annotated = stmt->as<python::AnnAssign>();
    if (annotated == nullptr || python::plain_name(*annotated->target) != name) continue;
    add_statement(material, 'V', module, lines, *stmt);
  }
  if (material.empty() && !python::binds_name(names, name)) return unbound_export_print(names.star_import);
  material += export_material_tail(python::binds_name(names, name), names.star_import);
  return std::hash<std::string>{}(material);
}

size_t unbound_export_print(bool star_import) {
  return std::hash<std::string>{}(export_material_tail(false, star_import));
}

size_t combine_export_prints(size_t folded, size_t print) {
  return folded ^ (print + 0x9e3779b97f4a7c15ULL + (folded << 6) + (folded >> 2));
}

std::optional<std::string> resolve_import_target(const ImportBinding& binding, std::string_view importing_path,
                                                 std::string_view root) {
  auto path = resolve_import_directory(binding, importing_path, root);
  if (!path) return std::nullopt;
  return os::with_extension(*path, MODULE_EXTENSION);
}

std::optional<std::string> resolve_import_directory(const ImportBinding& binding, std::string_view importing_path,
                                                    std::string_view root) {
  std::string path;
  if (binding.level > 0) {
    auto directory = os::parent_path(importing_path);
    // Each step drops a component, so a level beyond the path's depth ends early.
    for (uint32_t step = 1; directory && step < binding.level; ++step) directory = os::parent_path(*directory);
    if (!directory) return std::nullopt;
    path = std::move(*directory);
  } else {
    path = std::string(root);
  }
  for (const auto& name : binding.module_path) {
    // An empty name (a module text cannot hold one, but the binding is plain data) adds nothing.
    if (name.empty()) continue;
    path = os::join_path(path, name);
  }
  return path;
}

std::string format_import_module(const ImportBinding& binding) {
  std::string text(binding.level, '.');
  for (size_t i = 0; i < binding.module_path.size(); ++i) {
    if (i > 0) text += '.';
    text += binding.module_path[i];
  }
  return text;
}

FileContext build_file_context(const ParsedProject& project, size_t file, std::string_view text,
                               const python::LineIndex& index,
                               std::span<const std::optional<ModuleIndex>> module_index) {
  assert(file < project.files.size() && file < module_index.size());
  FileContext context;
  const auto& own = module_index[file];
  const python::Module* module = parsed_module(project.modules[file]);
  if (!own || module == nullptr) return context;

  context.schemas = model::collect_schemas(own->classes);
  for (auto& schema : context.schemas) schema.file_index = file;
  context.symbols = own->symbols;

  // Converted together: one import statement may name many names.
  engine::Findings findings{text, index, context.diagnostics};
  for (const ImportBinding& binding : collect_from_imports(*module)) {
    const auto target_path = resolve_import_target(binding, project.files[file].path, project.root);
    if (!target_path) {
      findings.add(model::D0070,
                   model::too_many_leading_dots(format_import_module(binding)),
                   binding.range);
      continue;
    }
    // Modules outside the project, and project files that did not parse, are not ours to judge.
    const auto target = project.file_index.find(*target_path);
    if (target == project.file_index.end() || target->second >= module_index.size() ||
        !module_index[target->second]) {
      continue;
    }
    if (merge_exported_name(binding, target->second, *module_index[target->second], context)) continue;
    const python::Module* target_module = parsed_module(project.modules[target->second]);
    if (target_module != nullptr && module_may_bind(*target_module, binding.imported_name)) continue;
    findings.add(model::D0071,
                 model::name_not_exported(binding.imported_name, format_import_module(binding)),
                 binding.range);
  }
  findings.convert_ranges();

  complete_own_ancestors(*own, file, context.schemas);
  add_classes_extending_imports(*own, file, context.schemas);
  return context;
}

}  // namespace marvolt::project
