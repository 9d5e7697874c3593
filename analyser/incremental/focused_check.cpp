#include "analyser/incremental/focused_check.h"

#include <algorithm>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "analyser/project/duplicates.h"
#include "analyser/project/imports.h"
#include "analyser/project/schema_tables.h"
#include "platform/os/parallel.h"
#include "platform/os/paths.h"

namespace marvolt::incremental {

using project::ParsedProject;
using project::build_symbol_index;
using project::check_project_file;
using project::declared_schemas;
using project::duplicate_schema_diagnostic;
using project::finish_reports;
using project::parse_python;
using project::parsed_module;
namespace {

// The list the check returns for a document: its findings and its duplicate-name findings,
// finished as the configuration says.
std::vector<engine::Diagnostic> finished_list(const CheckedDocument& checked, const std::string& path,
                                              const analyser::CheckConfig& config) {
  std::vector<FileReportEntry> finished(1);
  finished.front().path = path;
  auto& diagnostics = finished.front().report.diagnostics;
  diagnostics.reserve(checked.findings.size() + (checked.duplicates ? checked.duplicates->size() : 0));
  diagnostics = checked.findings;
  if (checked.duplicates) diagnostics.insert(diagnostics.end(), checked.duplicates->begin(), checked.duplicates->end());
  finish_reports(finished, config);
  return std::move(diagnostics);
}

void mix(uint64_t& hash, uint64_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
}

// Equal lists give equal fingerprints; different ones differ but for a chance of 2^-64.
uint64_t diagnostics_hash(const std::vector<engine::Diagnostic>& diagnostics) {
  uint64_t hash = diagnostics.size();
  const std::hash<std::string_view> text;
  for (const auto& d : diagnostics) {
    mix(hash, text(d.message));
    mix(hash, d.suggestion ? text(*d.suggestion) + 1 : 0);
    mix(hash, text(d.code));
    for (const uint64_t at : {d.range.start_line, d.range.start_column, d.range.end_line, d.range.end_column}) {
      mix(hash, at);
    }
    mix(hash, static_cast<uint64_t>(d.severity));
    mix(hash, static_cast<uint64_t>(d.min_mode));
  }
  return hash;
}

// The text the check reads at an import target: the open document's, the held one, or a fresh
// read; empty optional when there is no readable file.
std::optional<std::string> target_text(const FileAt& file, const TextReader& read) {
  if (file.text) return *file.text;
  return read(file.path);
}

// A file that the document's imports lead to, read and parsed while the names are followed.
struct ReadFile {
  std::string path;  // the memory's spelling
  uint64_t version = 0;
  std::string text;
  python::ParseResult parsed;
};

// Moves the files read into the checked file's list, after the document, with their parses in
// the project's modules, and indexes the project over the list. A parse views its text: a text
// whose characters moved with it (a heap buffer does) keeps its parse, one that did not (a short
// text held inside the string) is parsed again, which costs nothing at that size.
void index_checked_files(CheckedFile& checked, python::ParseResult document, std::deque<ReadFile>& read,
                         const std::vector<size_t>& order, std::string_view root) {
  ParsedProject& project = checked.project;
  checked.files.reserve(1 + order.size());
  project.modules.reserve(1 + order.size());
  project.modules.push_back(std::move(document));
  for (const size_t at : order) {
    ReadFile& file = read[at];
    const char* before = file.text.data();
    checked.files.push_back({std::move(file.path), std::move(file.text)});
    if (checked.files.back().text.data() == before) {
      project.modules.push_back(std::move(file.parsed));
    } else {
      project.modules.push_back(parse_python(checked.files.back().text));
    }
  }
  project.root = std::string(root);
  project.files = checked.files;
  project.file_index.reserve(checked.files.size());
  for (size_t i = 0; i < checked.files.size(); ++i) project.file_index.insert_or_assign(checked.files[i].path, i);
}

// The D0072 findings of one open document, in byte order of the names: one per name that
// another readable file declares too when this document's path is not the first in byte order.
std::vector<engine::Diagnostic> duplicate_findings(
    const ProjectMemory& memory, const OpenFile& document,
    std::unordered_map<std::string_view, std::optional<NameDeclarers>>& declarers) {
  const CheckedDocument& checked = *document.checked;
  std::map<std::string_view, const DeclaredSchema*> first_declarations;
  for (const auto& schema : checked.schemas) first_declarations.try_emplace(schema.name, &schema);
  std::vector<engine::Diagnostic> findings;
  std::optional<python::LineIndex> index;
  for (const auto& [name, schema] : first_declarations) {
    auto found = declarers.find(name);
    if (found == declarers.end()) found = declarers.emplace(name, name_declarers(memory, name)).first;
    const auto& named = found->second;
    if (!named || named->first == document.path) continue;
    if (!index) index = python::LineIndex{*document.text, checked.line_starts, checked.ascii};
    findings.push_back(
        duplicate_schema_diagnostic(name, named->first, document.path, schema->range, *document.text, *index));
  }
  return findings;
}

// Brings every open document's findings for names declared in several files up to date, making
// them only where the names changed since (or the document was checked anew); `changed[i]` is set
// where they differ from before. The files that may declare a name asked for are parsed first,
// which changes the names again, until nothing is left to parse.
void refresh_duplicates(ProjectMemory& memory, const std::vector<OpenFile*>& documents, std::vector<bool>& changed,
                        const TextReader& read) {
  const auto outdated = [&](const OpenFile* document) {
    const CheckedDocument& checked = *document->checked;
    return !checked.duplicates || checked.duplicates_generation != memory.names_generation;
  };
  while (true) {
    std::vector<std::string_view> names;
    for (const OpenFile* document : documents) {
      if (!outdated(document)) continue;
      for (const auto& schema : document->checked->schemas) names.push_back(schema.name);
    }
    const uint64_t before = memory.names_generation;
    prepare_names(memory, names, read);
    if (memory.names_generation == before) break;
  }
  std::unordered_map<std::string_view, std::optional<NameDeclarers>> declarers;
  for (size_t i = 0; i < documents.size(); ++i) {
    if (!outdated(documents[i])) continue;
    CheckedDocument& checked = *documents[i]->checked;
    auto findings = duplicate_findings(memory, *documents[i], declarers);
    if (checked.duplicates != findings) changed[i] = true;
    checked.duplicates = std::move(findings);
    checked.duplicates_generation = memory.names_generation;
  }
}

bool same_config(const CheckConfig& a, const CheckConfig& b) {
  return a.editor_mode == b.editor_mode && a.file == b.file;
}

// For each document, whether checking it again could change its findings: it has no check yet, or
// its last one is no longer current.
std::vector<bool> changed_documents(ProjectMemory& memory, const std::vector<OpenFile*>& documents,
                                    const std::vector<std::string>& roots, const TextReader& read) {
  std::vector<bool> changed(documents.size(), true);
  std::vector<KeyQuestion> questions;
  std::vector<size_t> asked;
  for (size_t i = 0; i < documents.size(); ++i) {
    if (!documents[i]->checked) continue;
    questions.push_back({&documents[i]->checked->key, documents[i]->version, roots[i]});
    asked.push_back(i);
  }
  const auto current = still_current(memory, questions, read);
  for (size_t q = 0; q < asked.size(); ++q) changed[asked[q]] = current[q] != KeyChange::Current;
  return changed;
}

}  // namespace

std::shared_ptr<CheckedFile> check_open_document(const ProjectMemory& memory, const OpenFile& document,
                                                 std::string_view root, bool alone, const TextReader& read,
                                                 const ProjectInput* keep_for) {
  auto checked = std::make_shared<CheckedFile>();
  checked->text = document.text;
  checked->key.version = document.version;
  checked->key.root = std::string(root);
  checked->files.push_back({document.path, *document.text});
  python::ParseResult parsed = parse_python(*checked->text);
  // The files read, each once, by the path they were asked for (none: no readable file there),
  // kept where they are while the names are followed, since the parses view their texts.
  std::deque<ReadFile> files;
  std::unordered_map<std::string, std::optional<size_t>, os::PathHash, os::PathEqual> read_at;
  const auto read_file = [&](std::string_view path) -> std::optional<size_t> {
    if (const auto found = read_at.find(std::string(path)); found != read_at.end()) return found->second;
    std::optional<size_t> at;
    const auto file = file_at(memory, path);
    if (auto text = file ? target_text(*file, read) : std::nullopt) {
      at = files.size();
      files.push_back({std::string(file->path), file->version, std::move(*text), python::SyntaxError{}});
      files.back().parsed = parse_python(files.back().text);
    }
    read_at.emplace(std::string(path), at);
    return at;
  };
  // Without a project no target is read: the key names none.
  std::vector<size_t> order;  // the files read, in the order of the targets
  const auto* module = parsed_module(parsed);
  if (module != nullptr && !alone) {
    const auto module_at = [&](std::string_view path) -> const python::Module* {
      const auto at = read_file(path);
      return at ? parsed_module(files[*at].parsed) : nullptr;
    };
    for (auto& target : project::import_reads(*module, document.path, root, module_at)) {
      if (!target.names.empty()) checked->named_targets.push_back(target.path);
      const auto at = read_file(target.path);
      if (at) order.push_back(*at);
      TargetKey key;
      key.version = at ? files[*at].version : 0;
      key.exports = at ? target_reading(files[*at].parsed, files[*at].path, target.names) : 0;
      key.path = std::move(target.path);
      key.names = std::move(target.names);
      checked->key.targets.push_back(std::move(key));
    }
  }
  index_checked_files(*checked, std::move(parsed), files, order, root);
  checked->module_index = build_symbol_index(checked->project.modules);
  const auto tables = project::build_schema_tables(checked->project, checked->module_index);
  checked->lines = python::build_line_index(checked->files.front().text);
  checked->serves_cursors = keep_for && !reads_alone(memory, *keep_for, checked->named_targets);
  checked->findings = check_project_file(checked->project, 0, checked->lines, checked->module_index, tables,
                                         checked->serves_cursors ? &checked->walks : nullptr);
  return checked;
}

CheckedDocument checked_document(CheckedFile& file) {
  CheckedDocument document;
  document.key = file.key;
  document.findings = std::move(file.findings);
  file.findings = {};
  // Kept until the document changes: without the room the list grew into.
  document.findings.shrink_to_fit();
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

  // Which documents read something that changed since their last check: their own text, the root,
  // the presence of a file they import from, or what they import from one (a target whose text
  // changed is parsed once to tell).
  std::vector<OpenFile*> documents;
  for (const auto& source : input.open) documents.push_back(open_file_at(memory, source.path));
  std::vector<std::string> roots;
  for (const auto& source : input.open) roots.push_back(alone ? import_root(memory, input, source.path) : project_root);
  auto changed = changed_documents(memory, documents, roots, read);
  struct Stale {
    OpenFile* document = nullptr;
    std::string root;
    bool keep = false;  // its own text changed and it is among the first `keep` such
  };
  std::vector<Stale> stale;
  size_t to_keep = 0;
  for (size_t i = 0; i < documents.size(); ++i) {
    if (!changed[i]) continue;
    OpenFile* document = documents[i];
    const bool own_change = !document->checked || document->checked->key.version != document->version;
    const bool kept = !alone && own_change && to_keep < keep;
    if (kept) ++to_keep;
    stale.push_back({document, roots[i], kept});
  }

  std::vector<CheckedDocument> made(stale.size());
  std::vector<std::shared_ptr<CheckedFile>> files(stale.size());
  os::for_each_parallel(stale.size(), [&](size_t i) {
    auto file =
        check_open_document(memory, *stale[i].document, stale[i].root, alone, read, stale[i].keep ? &input : nullptr);
    made[i] = checked_document(*file);
    // Every other check is dropped at once, so a session of many documents never holds all trees.
    if (file->serves_cursors) files[i] = std::move(file);
  });
  OpenChecks checks;
  for (size_t i = 0; i < stale.size(); ++i) {
    const uint64_t serial = record_check(memory, *stale[i].document, std::move(made[i]));
    if (!files[i]) continue;
    files[i]->serial = serial;
    checks.fresh.push_back(std::move(files[i]));
  }
  if (!alone) refresh_duplicates(memory, documents, changed, read);
  const bool config_held = memory.last_config && same_config(*memory.last_config, config);
  memory.last_config = config;

  checks.entries.reserve(input.open.size());
  for (size_t i = 0; i < input.open.size(); ++i) {
    const OpenSource& source = input.open[i];
    OpenFile& document = *documents[i];
    CheckedDocument& checked = *document.checked;
    FileReportEntry entry{std::string(source.path), {}};
    const bool returned_now = checked.returned_hash && checked.returned_version == document.version;
    std::optional<std::vector<engine::Diagnostic>> finished;
    if (returned_now && config_held && !changed[i]) {
      // Nothing it was made from changed: the last list stands.
      entry.unchanged = true;
    } else {
      finished = finished_list(checked, entry.path, config);
      const uint64_t hash = diagnostics_hash(*finished);
      entry.unchanged = returned_now && *checked.returned_hash == hash;
      checked.returned_hash = hash;
      checked.returned_version = document.version;
    }
    if (!(entry.unchanged && source.shown)) {
      entry.report.diagnostics = finished ? std::move(*finished) : finished_list(checked, entry.path, config);
      entry.report.lines = python::LineIndex{source.text, checked.line_starts, checked.ascii};
    }
    checks.entries.push_back(std::move(entry));
  }
  return checks;
}

}  // namespace marvolt::incremental
