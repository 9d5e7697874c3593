/*
 * Parses and indexes the files of one analyser call. index_project_files sets up a project whose
 * module slots all hold a placeholder syntax error, fixes the import root and maps each path to
 * its file index. parse_project_files then fills each slot with parse_python's result.
 * build_symbol_index reads those results in the same order, so index i stays with file i.
 */
#include "analyser/project/parse.h"

#include <functional>
#include <string_view>

#include "analyser/project/project_root.h"
#include "platform/os/parallel.h"
#include "platform/python/parse_parts.h"

namespace marvolt::project {
namespace {

std::vector<const python::Stmt*> top_level_of_kind(const python::Module& module, python::StmtKind kind) {
  std::vector<const python::Stmt*> statements;
  for (const python::Stmt* stmt : module.body) {
    if (stmt->kind == kind) statements.push_back(stmt);
  }
  return statements;
}

std::string import_root(std::span<const ProjectFile> files) {
  if (files.empty()) return ".";
  if (auto root = discover_project_root(files.front().path)) return std::move(*root);
  auto parent = os::parent_path(files.front().path);
  if (!parent) return ".";
  std::string root = std::move(*parent);
  // Only the first file is searched for a project root; the other files only narrow the common
  // ancestor of the parent directories.
  for (const auto& file : files.subspan(1)) {
    const auto next = os::parent_path(file.path);
    if (!next) return ".";
    root = os::common_ancestor(root, *next);
  }
  return root;
}

}  // namespace

python::ParseResult parse_python(std::string_view text) {
  // Two parts are worth a thread each: a part is a quarter megabyte or more.
  const python::RunParts run = [](size_t count, const std::function<void(size_t)>& work) {
    os::for_each_parallel(count, 2, work);
  };
  return python::parse_module(text, run);
}

// std::get_if gives null for any alternative other than a Module, so the placeholder of
// index_project_files reads as unparsed here.
const python::Module* parsed_module(const python::ParseResult& result) { return std::get_if<python::Module>(&result); }

ParsedProject index_project_files(std::span<const ProjectFile> files) {
  ParsedProject project;
  project.modules.reserve(files.size());
  // Filling every slot up front lets a caller assign modules[i] for just the files it reads while
  // the indices stay aligned with files.
  for (size_t i = 0; i < files.size(); ++i) project.modules.emplace_back(python::SyntaxError{"not parsed", {}});
  project.root = import_root(files);
  project.files = files;
  project.file_index.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) project.file_index.insert_or_assign(files[i].path, i);
  return project;
}

ParsedProject parse_project_files(std::span<const ProjectFile> files) {
  ParsedProject project = index_project_files(files);
  // Files are parsed one after another here; only parse_python may spread a single large text over
  // threads.
  for (size_t i = 0; i < files.size(); ++i) project.modules[i] = parse_python(files[i].text);
  return project;
}

std::vector<std::optional<ModuleIndex>> build_symbol_index(std::span<const python::ParseResult> modules) {
  std::vector<std::optional<ModuleIndex>> index;
  index.reserve(modules.size());
  for (const auto& result : modules) {
    const auto* module = parsed_module(result);
    if (module == nullptr) {
      // An empty entry is kept for a failed parse so that entry i still belongs to module i.
      index.emplace_back();
      continue;
    }
    index.push_back(ModuleIndex{module_classes(*module), model::collect_module_symbols(*module)});
  }
  return index;
}

std::vector<const python::Stmt*> module_classes(const python::Module& module) {
  return top_level_of_kind(module, python::StmtKind::ClassDef);
}

std::vector<const python::Stmt*> module_functions(const python::Module& module) {
  return top_level_of_kind(module, python::StmtKind::FunctionDef);
}

}  // namespace marvolt::project
