#include "analyser/project/focused_check.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "analyser/project/check.h"
#include "analyser/project/duplicates.h"
#include "analyser/project/imports.h"
#include "analyser/project/parse.h"

namespace marvolt::project {
namespace {

// Below this many files to summarise, starting threads costs more than it saves.
constexpr size_t PARALLEL_SUMMARY_MIN_FILES = 16;

size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

FileSummary summarise(std::string_view text) {
  FileSummary summary;
  summary.text_size = text.size();
  summary.text_hash = text_hash(text);
  auto parsed = python::parse_module(text);
  if (const auto* module = parsed_module(parsed)) {
    summary.schemas = declared_schemas(ModuleIndex{module_classes(*module), {}});
  }
  return summary;
}

// Runs work(i) for every i below `count`, spread over the machine's cores.
void for_each_parallel(size_t count, const std::function<void(size_t)>& work) {
  const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), count);
  if (count < PARALLEL_SUMMARY_MIN_FILES || threads < 2) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::jthread> pool;
  pool.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) work(i);
    });
  }
}

// One summary per file: the cached one when its text is unchanged, else a fresh one. The cache
// is replaced by the summaries of exactly these paths.
std::vector<FileSummary> refresh_summaries(std::span<const ProjectFile> files, CheckCache& cache) {
  std::vector<FileSummary> summaries(files.size());
  std::vector<size_t> missing;
  for (size_t file = 0; file < files.size(); ++file) {
    const std::string_view text = files[file].text;
    const auto cached = cache.files.find(files[file].path);
    if (cached != cache.files.end() && cached->second.text_size == text.size() &&
        cached->second.text_hash == text_hash(text)) {
      summaries[file] = std::move(cached->second);
      cache.files.erase(cached);
      continue;
    }
    missing.push_back(file);
  }
  for_each_parallel(missing.size(), [&](size_t i) { summaries[missing[i]] = summarise(files[missing[i]].text); });
  cache.files.clear();
  for (size_t file = 0; file < files.size(); ++file) cache.files.insert_or_assign(files[file].path, summaries[file]);
  return summaries;
}

// Parses the file, and the project files it imports from when it parses; `parsed` marks the files
// parsed so far, so that none is parsed twice.
void parse_with_imports(ParsedProject& project, size_t file, std::vector<bool>& parsed) {
  const auto ensure_parsed = [&](size_t which) {
    if (parsed[which]) return;
    project.modules[which] = python::parse_module(project.files[which].text);
    parsed[which] = true;
  };
  ensure_parsed(file);
  const python::Module* module = parsed_module(project.modules[file]);
  if (module == nullptr) return;
  for (const auto& binding : collect_from_imports(*module)) {
    const auto target_path = resolve_import_target(binding, project.files[file].path, project.root);
    if (!target_path) continue;
    const auto target = project.file_index.find(*target_path);
    if (target != project.file_index.end()) ensure_parsed(target->second);
  }
}

}  // namespace

std::vector<FileReportEntry> analyze_project_focus(std::span<const ProjectFile> files, std::span<const size_t> focus,
                                                   CheckCache& cache) {
  const std::vector<FileSummary> summaries = refresh_summaries(files, cache);
  ParsedProject project = index_project_files(files);
  std::vector<bool> parsed(files.size(), false);
  for (const size_t file : focus) parse_with_imports(project, file, parsed);
  const auto module_index = build_symbol_index(project.modules);

  std::vector<FileReportEntry> entries;
  entries.reserve(focus.size());
  for (const size_t file : focus) {
    entries.push_back({files[file].path, {}});
    entries.back().report.lines = python::build_line_index(files[file].text);
    entries.back().report.diagnostics = check_project_file(project, file, entries.back().report.lines, module_index);
  }
  for (const auto& duplicate : find_duplicate_schemas(files, summaries)) {
    const auto at = std::lower_bound(focus.begin(), focus.end(), duplicate.file);
    if (at == focus.end() || *at != duplicate.file) continue;
    auto& report = entries[static_cast<size_t>(at - focus.begin())].report;
    report.diagnostics.push_back(duplicate_schema_diagnostic(duplicate, files, report.lines));
  }
  return entries;
}

}  // namespace marvolt::project
