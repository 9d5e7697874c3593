#include "analyser/navigation/view.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <variant>
#include <vector>

#include "analyser/project/import_reads.h"
#include "analyser/project/imports.h"
#include "analyser/project/schema_tables.h"
#include "platform/os/paths.h"
#include "analyser/project/parse.h"

namespace marvolt::navigation {

struct ViewStorage {
  // A text alone: its module, its own schemas and symbols.
  std::optional<python::Module> module;
  model::SchemaTable schemas;
  model::ModuleSymbols symbols;
  // One file of a project: the parsed project, its module index and the file's context.
  std::optional<project::ParsedProject> project;
  std::vector<std::optional<project::ModuleIndex>> module_index;
  std::optional<project::FileContext> context;
  // Or parts that another owner keeps alive (a kept check owns all of the above for its
  // document), with the project among them.
  std::shared_ptr<const void> owner;
  const project::ParsedProject* owned_project = nullptr;
};

namespace {

// Fills in the text of file `index` from its source; false when it is not held and cannot be read.
bool fill_text(std::vector<analyser::ProjectFile>& files, std::span<const analyser::ProjectSource> sources,
               size_t index, const analyser::TextReader& read) {
  if (sources[index].text) {
    files[index].text = *sources[index].text;
    return true;
  }
  auto text = read(sources[index].path);
  if (!text) return false;
  files[index].text = std::move(*text);
  return true;
}

// The project's files and its open documents as one list in path order, an open document taking
// the place of the file of an equal path. The open documents come without their texts:
// open_reader gives them.
std::vector<analyser::ProjectSource> project_union(const analyser::ProjectInput& input) {
  std::vector<analyser::ProjectSource> sources;
  sources.reserve(input.files->size() + input.open.size());
  auto open = input.open.begin();
  const auto take_open = [&] { sources.push_back({std::string(open->path), nullptr, 0}); };
  for (const auto& file : *input.files) {
    for (; open != input.open.end() && os::path_less(open->path, file.path); ++open) take_open();
    if (open != input.open.end() && os::paths_equal(open->path, file.path)) {
      take_open();
      ++open;
      continue;
    }
    sources.push_back(file);
  }
  for (; open != input.open.end(); ++open) take_open();
  return sources;
}

// Reads an open document's text as the input has it, any other file through `read`.
analyser::TextReader open_reader(const analyser::ProjectInput& input, const analyser::TextReader& read) {
  return [&input, &read](std::string_view path) -> std::optional<std::string> {
    const auto open = std::find_if(input.open.begin(), input.open.end(),
                                   [&](const analyser::OpenSource& source) { return os::paths_equal(source.path, path); });
    if (open != input.open.end()) return std::string(open->text);
    return read(path);
  };
}

}  // namespace

std::optional<FileView> single_file_view(std::string_view text) {
  auto parsed = project::parse_python(text);
  auto* module = std::get_if<python::Module>(&parsed);
  if (!module) return std::nullopt;
  auto storage = std::make_shared<ViewStorage>();
  storage->module.emplace(std::move(*module));
  const python::Module& owned = *storage->module;
  storage->schemas = model::collect_schemas(project::module_classes(owned));
  storage->symbols = model::collect_module_symbols(owned);
  FileView view;
  view.module = &owned;
  view.text = owned.text;
  view.line_index = python::build_line_index(owned.text);
  view.schemas = &storage->schemas;
  view.symbols = &storage->symbols;
  view.storage = std::move(storage);
  return view;
}

std::optional<FileView> project_file_view(std::span<const analyser::ProjectFile> files, std::string_view path) {
  size_t file = 0;
  while (file < files.size() && files[file].path != path) ++file;
  if (file == files.size()) return std::nullopt;
  auto storage = std::make_shared<ViewStorage>();
  storage->project.emplace(project::index_project_files(files));
  project::ParsedProject& parsed = *storage->project;
  parsed.modules[file] = project::parse_python(files[file].text);
  const python::Module* module = project::parsed_module(parsed.modules[file]);
  if (!module) return std::nullopt;
  // A file's context reads its own module and the files its imports lead to, nothing further, so
  // only those are parsed: answers stay fast on a large project.
  const auto module_at = [&](std::string_view target_path) -> const python::Module* {
    const auto target = parsed.file_index.find(target_path);
    if (target == parsed.file_index.end()) return nullptr;
    auto& slot = parsed.modules[target->second];
    slot = project::parse_python(files[target->second].text);
    return project::parsed_module(slot);
  };
  project::import_reads(*module, path, parsed.root, module_at);
  storage->module_index = project::build_symbol_index(parsed.modules);
  const auto tables = project::build_schema_tables(parsed, storage->module_index);
  FileView view;
  view.text = files[file].text;
  view.line_index = python::build_line_index(view.text);
  storage->context.emplace(
      project::build_file_context(parsed, file, view.text, view.line_index, storage->module_index, tables));
  view.module = module;
  view.schemas = &storage->context->schemas;
  view.symbols = &storage->context->symbols;
  view.file_index = file;
  view.storage = std::move(storage);
  return view;
}

FileView owned_file_view(std::shared_ptr<const void> owner, const project::ParsedProject& project,
                         const OwnedParts& parts) {
  FileView view;
  view.module = parts.module;
  view.text = parts.text;
  view.line_index = parts.line_index;
  view.schemas = parts.schemas;
  view.symbols = parts.symbols;
  view.file_index = parts.file_index;
  auto storage = std::make_shared<ViewStorage>();
  storage->owner = std::move(owner);
  storage->owned_project = &project;
  view.storage = std::move(storage);
  return view;
}

const project::ParsedProject* view_project(const FileView& view) {
  if (!view.storage) return nullptr;
  if (view.storage->owned_project) return view.storage->owned_project;
  return view.storage->project ? &*view.storage->project : nullptr;
}

size_t declaring_file(const FileView& view, const python::Stmt& class_stmt) {
  const project::ParsedProject* parsed = view_project(view);
  if (!parsed) return view.file_index;
  for (size_t file = 0; file < parsed->modules.size(); ++file) {
    const python::Module* module = project::parsed_module(parsed->modules[file]);
    if (!module) continue;
    for (const python::Stmt* stmt : module->body) {
      if (stmt == &class_stmt) return file;
    }
  }
  return view.file_index;
}

const python::Expr* statement_value(const python::Stmt& stmt) {
  if (const auto* ret = stmt.as<python::Return>()) return ret->value;
  if (const auto* assign = stmt.as<python::Assign>()) return assign->value;
  if (const auto* annotated = stmt.as<python::AnnAssign>()) return annotated->value;
  if (const auto* expression = stmt.as<python::ExprStmt>()) return expression->value;
  return nullptr;
}

std::optional<std::string_view> cursor_file_text(std::span<const analyser::ProjectFile> files, std::string_view path) {
  for (const auto& file : files) {
    if (file.path == path) return std::string_view(file.text);
  }
  return std::nullopt;
}

std::optional<FileView> cursor_file_view(std::span<const analyser::ProjectFile> files, std::string_view path) {
  if (files.size() != 1) return project_file_view(files, path);
  const auto text = cursor_file_text(files, path);
  if (!text) return std::nullopt;
  return single_file_view(*text);
}

std::vector<analyser::ProjectFile> cursor_project_files(std::span<const analyser::ProjectSource> sources,
                                                        std::string_view path, const analyser::TextReader& read) {
  std::vector<analyser::ProjectFile> files;
  files.reserve(sources.size());
  for (const auto& source : sources) files.push_back({source.path, {}});
  size_t file = 0;
  while (file < files.size() && files[file].path != path) ++file;
  if (file == files.size()) return files;
  std::vector<size_t> unreadable;
  if (!fill_text(files, sources, file, read)) return {};
  auto parsed_file = project::parse_python(files[file].text);
  if (const auto* module = std::get_if<python::Module>(&parsed_file)) {
    const auto parsed = project::index_project_files(files);
    // The parses of the files read, to follow the names imported from them; each views its text,
    // which stays in its place in `files` meanwhile.
    std::vector<std::optional<python::ParseResult>> modules(files.size());
    const auto module_at = [&](std::string_view target_path) -> const python::Module* {
      const auto target = parsed.file_index.find(target_path);
      if (target == parsed.file_index.end() || target->second == file) return nullptr;
      const size_t index = target->second;
      if (!fill_text(files, sources, index, read)) {
        unreadable.push_back(index);
        return nullptr;
      }
      modules[index] = project::parse_python(files[index].text);
      return project::parsed_module(*modules[index]);
    };
    project::import_reads(*module, path, parsed.root, module_at);
  }
  // A file that cannot be read takes no part, as in a check.
  std::sort(unreadable.begin(), unreadable.end(), std::greater<>());
  for (const size_t index : unreadable) files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
  return files;
}

std::vector<analyser::ProjectFile> input_cursor_files(const analyser::ProjectInput& input, std::string_view path,
                                                      const analyser::TextReader& read) {
  if (!input.files) {
    const auto open = std::find_if(input.open.begin(), input.open.end(),
                                   [&](const analyser::OpenSource& source) { return source.path == path; });
    if (open == input.open.end()) return {};
    return {{std::string(open->path), std::string(open->text)}};
  }
  return cursor_project_files(project_union(input), path, open_reader(input, read));
}

}  // namespace marvolt::navigation
