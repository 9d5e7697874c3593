#include "analyser/project/focused_check.h"

#include <map>
#include <unordered_map>
#include <utility>
#include <variant>

#include "analyser/project/duplicates.h"
#include "analyser/project/imports.h"
#include "analyser/project/parallel.h"
#include "platform/os/paths.h"

namespace marvolt::project {
namespace {

bool holds_path(const std::vector<std::string>& paths, std::string_view path) {
  for (const auto& held : paths) {
    if (os::paths_equal(held, path)) return true;
  }
  return false;
}

void add_target(std::vector<std::string>& targets, std::optional<std::string> target, std::string_view path) {
  if (!target || os::paths_equal(*target, path) || holds_path(targets, *target)) return;
  targets.push_back(std::move(*target));
}

// The text the check reads at an import target: the open document's, the held one, or a fresh
// read; empty optional when there is no readable file.
std::optional<std::string> target_text(const FileAt& file, const TextReader& read) {
  if (file.text) return *file.text;
  return read(file.path);
}

// The project over the checked file's list: the modules parsed (the document's from its shared
// text), the root given, the path map over the list.
void index_checked_files(CheckedFile& checked, python::ParseResult document, std::string_view root) {
  ParsedProject& project = checked.project;
  project.modules.reserve(checked.files.size());
  project.modules.push_back(std::move(document));
  for (size_t i = 1; i < checked.files.size(); ++i) project.modules.push_back(python::parse_module(checked.files[i].text));
  project.root = std::string(root);
  project.files = checked.files;
  project.file_index.reserve(checked.files.size());
  for (size_t i = 0; i < checked.files.size(); ++i) project.file_index.insert_or_assign(checked.files[i].path, i);
}

// The D0072 findings of one open document, in byte order of the names: one per name that
// another readable file declares too when this document's path is not the first in byte order.
void add_duplicate_findings(const ProjectMemory& memory, const OpenFile& document, std::string_view text,
                            const python::LineIndex& index,
                            std::unordered_map<std::string_view, std::optional<NameDeclarers>>& declarers,
                            std::vector<engine::Diagnostic>& findings) {
  std::map<std::string_view, const DeclaredSchema*> first_declarations;
  for (const auto& schema : document.checked->schemas) first_declarations.try_emplace(schema.name, &schema);
  for (const auto& [name, schema] : first_declarations) {
    auto found = declarers.find(name);
    if (found == declarers.end()) found = declarers.emplace(name, name_declarers(memory, name)).first;
    const auto& named = found->second;
    if (!named || named->first == document.path) continue;
    findings.push_back(duplicate_schema_diagnostic(name, named->first, document.path, schema->range, text, index));
  }
}

}  // namespace

ImportTargets import_targets(const python::Module& module, std::string_view path, std::string_view root) {
  ImportTargets targets;
  for (const auto& binding : collect_from_imports(module)) {
    add_target(targets.named, resolve_import_target(binding, path, root), path);
  }
  targets.all = targets.named;
  for (const auto& binding : collect_import_modules(module)) {
    add_target(targets.all, resolve_import_target(binding, path, root), path);
  }
  return targets;
}

std::shared_ptr<CheckedFile> check_open_document(const ProjectMemory& memory, const OpenFile& document,
                                                 std::string_view root, bool alone, const TextReader& read) {
  auto checked = std::make_shared<CheckedFile>();
  checked->text = document.text;
  checked->key.version = document.version;
  checked->key.root = std::string(root);
  checked->files.push_back({document.path, *document.text});
  python::ParseResult parsed = python::parse_module(*checked->text);
  if (const auto* module = parsed_module(parsed)) {
    auto targets = import_targets(*module, document.path, root);
    checked->named_targets = std::move(targets.named);
    for (auto& target : targets.all) {
      const auto file = alone ? std::nullopt : file_at(memory, target);
      auto text = file ? target_text(*file, read) : std::nullopt;
      checked->key.targets.emplace_back(std::move(target), text ? file->version : 0);
      if (text) checked->files.push_back({std::string(file->path), std::move(*text)});
    }
  }
  index_checked_files(*checked, std::move(parsed), root);
  checked->module_index = build_symbol_index(checked->project.modules);
  checked->lines = python::build_line_index(checked->files.front().text);
  checked->findings =
      check_project_file(checked->project, 0, checked->lines, checked->module_index, &checked->walks);
  return checked;
}

CheckedDocument checked_document(const CheckedFile& file) {
  CheckedDocument document;
  document.key = file.key;
  document.findings = file.findings;
  if (file.module_index.front()) document.schemas = declared_schemas(*file.module_index.front());
  document.line_starts = file.lines.line_starts;
  document.ascii = file.lines.ascii;
  return document;
}

OpenChecks check_open_documents(ProjectMemory& memory, const ProjectInput& input, const CheckConfig& config,
                                size_t keep, const TextReader& read) {
  sync_memory(memory, input, read);
  const bool alone = !input.files;
  const std::string project_root = alone ? std::string() : import_root(memory, input, {});

  // Which documents read something that changed since their last check.
  struct Stale {
    OpenFile* document = nullptr;
    std::string root;
    bool keep = false;  // its own text changed and it is among the first `keep` such
  };
  std::vector<OpenFile*> documents;
  std::vector<Stale> stale;
  size_t to_keep = 0;
  for (const auto& source : input.open) {
    OpenFile* document = open_file_at(memory, source.path);
    documents.push_back(document);
    std::string root = alone ? import_root(memory, input, source.path) : project_root;
    if (document->checked && key_is_current(memory, document->checked->key, document->version, root)) continue;
    const bool own_change = !document->checked || document->checked->key.version != document->version;
    const bool kept = !alone && own_change && to_keep < keep;
    if (kept) ++to_keep;
    stale.push_back({document, std::move(root), kept});
  }

  std::vector<CheckedDocument> made(stale.size());
  std::vector<std::shared_ptr<CheckedFile>> files(stale.size());
  for_each_parallel(stale.size(), [&](size_t i) {
    auto file = check_open_document(memory, *stale[i].document, stale[i].root, alone, read);
    made[i] = checked_document(*file);
    // Every other check is dropped at once, so a session of many documents never holds all trees.
    if (stale[i].keep && !reads_alone(memory, input, file->named_targets)) files[i] = std::move(file);
  });
  OpenChecks checks;
  for (size_t i = 0; i < stale.size(); ++i) {
    record_check(memory, *stale[i].document, std::move(made[i]));
    if (files[i]) checks.fresh.push_back(std::move(files[i]));
  }

  std::unordered_map<std::string_view, std::optional<NameDeclarers>> declarers;
  checks.entries.reserve(input.open.size());
  for (size_t i = 0; i < input.open.size(); ++i) {
    const OpenFile& document = *documents[i];
    const CheckedDocument& checked = *document.checked;
    FileReportEntry entry{std::string(input.open[i].path), {}};
    entry.report.lines = python::LineIndex{input.open[i].text, checked.line_starts, checked.ascii};
    entry.report.diagnostics = checked.findings;
    if (!alone) {
      add_duplicate_findings(memory, document, input.open[i].text, entry.report.lines, declarers,
                             entry.report.diagnostics);
    }
    checks.entries.push_back(std::move(entry));
  }
  finish_reports(checks.entries, config);
  for (size_t i = 0; i < checks.entries.size(); ++i) {
    CheckedDocument& checked = *documents[i]->checked;
    auto& entry = checks.entries[i];
    entry.unchanged = checked.returned && checked.returned_version == documents[i]->version &&
                      *checked.returned == entry.report.diagnostics;
    if (!entry.unchanged) checked.returned = entry.report.diagnostics;
    checked.returned_version = documents[i]->version;
  }
  return checks;
}

}  // namespace marvolt::project
