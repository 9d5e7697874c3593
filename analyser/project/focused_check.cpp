#include "analyser/project/focused_check.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <variant>

#include "analyser/project/check.h"
#include "analyser/project/duplicates.h"
#include "analyser/project/imports.h"
#include "analyser/project/parallel.h"
#include "analyser/project/parse.h"

namespace marvolt::project {
namespace {

// Below this many files to summarise, starting threads costs more than it saves.
constexpr size_t PARALLEL_SUMMARY_MIN_FILES = 16;

size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Whether the summary describes the source's current text: by stamp when the source has one,
// else by the held text's size and hash. A source with neither is never current.
bool summary_is_current(const FileSummary& summary, const ProjectSource& source) {
  if (source.stamp != 0) return summary.stamp == source.stamp;
  if (!source.text || summary.stamp != 0) return false;
  return summary.text_size == source.text->size() && summary.text_hash == text_hash(*source.text);
}

// The summary of a readable text, its schemas still to be filled in.
FileSummary describe_text(const ProjectSource& source, std::string_view text) {
  FileSummary summary;
  summary.stamp = source.stamp;
  summary.text_size = text.size();
  summary.text_hash = text_hash(text);
  return summary;
}

void fill_schemas(FileSummary& summary, const python::ParseResult& parsed) {
  if (const auto* module = parsed_module(parsed)) {
    summary.schemas = declared_schemas(ModuleIndex{module_classes(*module), {}});
  }
}

FileSummary summarise(const ProjectSource& source, const TextReader& read) {
  std::optional<std::string> read_text;
  if (!source.text) read_text = read(source.path);
  if (!source.text && !read_text) {
    FileSummary unreadable;
    unreadable.stamp = source.stamp;
    unreadable.readable = false;
    return unreadable;
  }
  const std::string_view text = source.text ? std::string_view(*source.text) : std::string_view(*read_text);
  FileSummary summary = describe_text(source, text);
  fill_schemas(summary, python::parse_module(text));
  return summary;
}

// The summary of every file for one check: cached ones that are current, fresh ones for the
// rest, which enter the cache only when the check is done (a fresh summary of one path must not
// replace a cached one of an equal path that another file still reads).
struct Summaries {
  std::vector<const FileSummary*> of_file;
  std::vector<size_t> missing;
  std::vector<FileSummary> made;  // one per missing file
  // The missing files the check parses anyway (the focus): their schemas are filled in from
  // that parse (fill_schemas), for a large open document is not parsed twice.
  std::vector<size_t> made_from_check;  // indexes into `missing` and `made`
};

// `focus` as analyze_project_focus takes it: every such file holds its text.
Summaries refresh_summaries(std::span<const ProjectSource> files, std::span<const size_t> focus, CheckCache& cache,
                            const TextReader& read) {
  ++cache.checks;
  Summaries summaries;
  summaries.of_file.assign(files.size(), nullptr);
  for (size_t file = 0; file < files.size(); ++file) {
    const auto cached = cache.files.find(files[file].path);
    if (cached != cache.files.end() && summary_is_current(cached->second, files[file])) {
      cached->second.used_in = cache.checks;
      summaries.of_file[file] = &cached->second;
    } else {
      summaries.missing.push_back(file);
    }
  }
  summaries.made.resize(summaries.missing.size());
  std::vector<size_t> to_summarise;
  for (size_t i = 0; i < summaries.missing.size(); ++i) {
    const size_t file = summaries.missing[i];
    if (std::binary_search(focus.begin(), focus.end(), file)) {
      summaries.made[i] = describe_text(files[file], *files[file].text);
      summaries.made_from_check.push_back(i);
    } else {
      to_summarise.push_back(i);
    }
  }
  for_each_parallel(to_summarise.size(), PARALLEL_SUMMARY_MIN_FILES, [&](size_t k) {
    const size_t i = to_summarise[k];
    summaries.made[i] = summarise(files[summaries.missing[i]], read);
  });
  for (size_t i = 0; i < summaries.missing.size(); ++i) summaries.of_file[summaries.missing[i]] = &summaries.made[i];
  return summaries;
}

// Puts the fresh summaries into the cache and drops the paths this check did not read, so the
// cache holds the summaries of exactly the check's paths.
void commit_summaries(std::span<const ProjectSource> files, Summaries summaries, CheckCache& cache) {
  for (size_t i = 0; i < summaries.missing.size(); ++i) {
    auto& slot = cache.files[files[summaries.missing[i]].path];
    slot = std::move(summaries.made[i]);
    slot.used_in = cache.checks;
  }
  std::erase_if(cache.files, [&](const auto& entry) { return entry.second.used_in != cache.checks; });
}

// The project as the full check would see it: the readable files, their texts filled in only
// as they are needed; `sources[i]` is the source of file i.
struct FocusProject {
  std::vector<ProjectFile> files;
  std::vector<const ProjectSource*> sources;
  std::vector<bool> parsed;
};

// Parses file `which` from its source's text, read when it is not held; a text that cannot be
// read now stays a file that did not parse.
void ensure_parsed(FocusProject& focus, ParsedProject& project, size_t which, const TextReader& read) {
  if (focus.parsed[which]) return;
  focus.parsed[which] = true;
  const ProjectSource& source = *focus.sources[which];
  if (source.text) {
    focus.files[which].text = *source.text;
  } else if (auto text = read(source.path)) {
    focus.files[which].text = std::move(*text);
  } else {
    return;
  }
  project.modules[which] = python::parse_module(focus.files[which].text);
}

// Parses the file, and the project files it imports from when it parses.
void parse_with_imports(FocusProject& focus, ParsedProject& project, size_t file, const TextReader& read) {
  ensure_parsed(focus, project, file, read);
  const python::Module* module = parsed_module(project.modules[file]);
  if (module == nullptr) return;
  for (const auto& binding : collect_from_imports(*module)) {
    const auto target_path = resolve_import_target(binding, project.files[file].path, project.root);
    if (!target_path) continue;
    const auto target = project.file_index.find(*target_path);
    if (target != project.file_index.end()) ensure_parsed(focus, project, target->second, read);
  }
}

}  // namespace

std::vector<FileReportEntry> analyze_project_focus(std::span<const ProjectSource> files, std::span<const size_t> focus,
                                                   CheckCache& cache, const TextReader& read) {
  Summaries all_summaries = refresh_summaries(files, focus, cache, read);
  FocusProject readable;
  std::vector<const FileSummary*> summaries;
  std::vector<size_t> position(files.size(), 0);  // a source's index among the readable files
  for (size_t file = 0; file < files.size(); ++file) {
    if (!all_summaries.of_file[file]->readable) continue;
    position[file] = readable.files.size();
    readable.files.push_back({files[file].path, {}});
    readable.sources.push_back(&files[file]);
    summaries.push_back(all_summaries.of_file[file]);
  }
  readable.parsed.assign(readable.files.size(), false);

  ParsedProject project = index_project_files(readable.files);
  for (const size_t file : focus) parse_with_imports(readable, project, position[file], read);
  for (const size_t i : all_summaries.made_from_check) {
    fill_schemas(all_summaries.made[i], project.modules[position[all_summaries.missing[i]]]);
  }
  const auto module_index = build_symbol_index(project.modules);

  std::vector<FileReportEntry> entries;
  entries.reserve(focus.size());
  for (const size_t file : focus) {
    const size_t at = position[file];
    entries.push_back({files[file].path, {}});
    auto& report = entries.back().report;
    report.lines = python::build_line_index(readable.files[at].text);
    report.diagnostics = check_project_file(project, at, report.lines, module_index);
  }
  std::vector<size_t> wanted;
  for (const size_t file : focus) wanted.push_back(position[file]);
  for (const auto& duplicate : find_duplicate_schemas(readable.files, summaries, wanted)) {
    for (size_t entry = 0; entry < focus.size(); ++entry) {
      if (position[focus[entry]] != duplicate.file) continue;
      auto& report = entries[entry].report;
      report.diagnostics.push_back(duplicate_schema_diagnostic(duplicate, readable.files, report.lines));
    }
  }
  // The indexes were built over this call's copies; the held texts have the same line starts.
  for (size_t entry = 0; entry < focus.size(); ++entry) entries[entry].report.lines.text = *files[focus[entry]].text;
  commit_summaries(files, std::move(all_summaries), cache);
  return entries;
}

}  // namespace marvolt::project
