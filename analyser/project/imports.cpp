#include "analyser/project/imports.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>
#include <unordered_set>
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

// Merges what the target exports under the binding's name into the context: a schema of its table
// in view (one it declares, imports or builds on an imported one), a class of its own with its
// annotated attributes, a frame-annotated module variable of its own. Returns whether the name was
// found as any of these. export_print stands for exactly what this and the target's table read of
// the target, so that a kept check of an importer is trusted only while this would merge the
// same: change them together.
bool merge_exported_name(const ImportBinding& binding, const ModuleIndex& target_index,
                         const model::SchemaTable& target_schemas, FileContext& context) {
  bool found = model::find_schema_by_name(target_schemas, binding.imported_name) != nullptr;

  const auto& target_symbols = target_index.symbols;
  if (const auto cls = target_symbols.classes.find(binding.imported_name); cls != target_symbols.classes.end()) {
    context.symbols.classes.insert_or_assign(binding.local_name, cls->second);
    // The attributes of one class are adjacent in the map, ordered by class name first.
    for (auto attribute = target_symbols.class_attributes.lower_bound({binding.imported_name, std::string()});
         attribute != target_symbols.class_attributes.end() && attribute->first.first == binding.imported_name;
         ++attribute) {
      context.symbols.class_attributes.insert_or_assign({binding.local_name, attribute->first.second},
                                                        attribute->second);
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

// The names each target module binds, read once per target however many names a file imports
// from it. Looked up only, never walked.
using TargetNames = std::unordered_map<size_t, python::ModuleNames>;

// Whether the target module puts the name in its namespace in any way (a function, a plain
// variable, an import of its own). A star import there may bind any name.
bool module_may_bind(TargetNames& read, size_t target, const python::Module& module, std::string_view name) {
  auto names = read.find(target);
  if (names == read.end()) names = read.emplace(target, python::module_level_names(module)).first;
  return names->second.star_import || python::binds_name(names->second, name);
}

}  // namespace

std::vector<ImportBinding> collect_from_imports(const python::Module& module) {
  std::vector<ImportBinding> bindings;
  for (const python::Stmt* stmt : module.body) {
    if (const auto* from_import = stmt->as<python::ImportFrom>()) append_from_import_bindings(*from_import, bindings);
  }
  return bindings;
}

void append_from_import_bindings(const python::ImportFrom& statement, std::vector<ImportBinding>& bindings) {
  std::vector<std::string> module_path;
  if (statement.module) module_path = split_module_name(statement.module->text);
  for (const python::Alias& alias : statement.names) {
    if (alias.name.text == "*") continue;
    ImportBinding binding;
    binding.module_path = module_path;
    binding.level = statement.level;
    binding.imported_name = std::string(alias.name.text);
    binding.local_name = alias.asname ? std::string(alias.asname->text) : binding.imported_name;
    binding.range = alias.range;
    bindings.push_back(std::move(binding));
  }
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

ExportIndex export_index(const python::Module& module) {
  ExportIndex index;
  for (const python::Stmt* stmt : module.body) {
    if (const auto* cls = stmt->as<python::ClassDef>()) {
      index.classes[cls->name.text].push_back(stmt);
    } else if (const auto* annotated = stmt->as<python::AnnAssign>()) {
      if (const auto name = python::plain_name(*annotated->target)) index.variables[*name].push_back(stmt);
    } else if (const auto* from_import = stmt->as<python::ImportFrom>()) {
      for (const python::Alias& alias : from_import->names) {
        if (alias.name.text == "*") continue;
        auto& statements = index.imports[alias.asname ? alias.asname->text : alias.name.text];
        // A statement that binds one name twice is read once.
        if (statements.empty() || statements.back() != stmt) statements.push_back(stmt);
      }
    }
  }
  index.names = python::module_level_names(module);
  return index;
}

size_t export_print(const python::Module& module, const ExportIndex& index, const python::LineIndex& lines,
                    std::string_view name) {
  std::string material;
  const auto add_all = [&](char kind, const auto& by_name, std::string_view wanted) {
    const auto found = by_name.find(wanted);
    if (found == by_name.end()) return;
    for (const python::Stmt* stmt : found->second) add_statement(material, kind, module, lines, *stmt);
  };
  std::vector<std::string_view> pending = {name};
  std::unordered_set<std::string_view> seen;
  // Each name of the module is taken once, so the walk ends however the bases cycle.
  while (!pending.empty()) {
    const std::string_view wanted = pending.back();
    pending.pop_back();
    if (!seen.insert(wanted).second) continue;
    add_all('I', index.imports, wanted);
    const auto classes = index.classes.find(wanted);
    if (classes == index.classes.end()) continue;
    for (const python::Stmt* stmt : classes->second) {
      add_statement(material, 'C', module, lines, *stmt);
      for (const std::string_view base : model::class_base_names(*stmt)) pending.push_back(base);
    }
  }
  add_all('V', index.variables, name);
  const bool bound = python::binds_name(index.names, name);
  if (material.empty() && !bound) return unbound_export_print(index.names.star_import);
  material += export_material_tail(bound, index.names.star_import);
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
                               std::span<const std::optional<ModuleIndex>> module_index,
                               std::span<const model::SchemaTable> tables) {
  assert(file < project.files.size() && file < module_index.size() && file < tables.size());
  FileContext context;
  const auto& own = module_index[file];
  const python::Module* module = parsed_module(project.modules[file]);
  if (!own || module == nullptr) return context;

  context.schemas = tables[file];
  context.symbols = own->symbols;

  TargetNames target_names;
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
    if (merge_exported_name(binding, *module_index[target->second], tables[target->second], context)) continue;
    const python::Module* target_module = parsed_module(project.modules[target->second]);
    if (target_module != nullptr &&
        module_may_bind(target_names, target->second, *target_module, binding.imported_name)) {
      continue;
    }
    findings.add(model::D0071,
                 model::name_not_exported(binding.imported_name, format_import_module(binding)),
                 binding.range);
  }
  findings.convert_ranges();
  return context;
}

}  // namespace marvolt::project
