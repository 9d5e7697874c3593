#include "analyser/analyser.h"

#include <utility>

#include "analyser/navigation/view.h"
#include "analyser/project/check.h"
#include "analyser/project/focused_check.h"
#include "analyser/project/imports.h"
#include "analyser/project/parse.h"
#include "analyser/project/project_root.h"
#include "analyser/project/rule_config.h"

namespace marvolt::analyser {

TypeCheckingMode checking_mode(const CheckConfig& config) {
  if (config.file.type_checking_mode) return model::parse_type_checking_mode(*config.file.type_checking_mode);
  return config.editor_mode;
}

namespace {

std::vector<FileReportEntry> finish_entries(std::vector<FileReportEntry> entries, const CheckConfig& config) {
  project::apply_mode_filter(entries, checking_mode(config));
  for (auto& entry : entries) {
    auto& diagnostics = entry.report.diagnostics;
    if (project::is_path_excluded(config.file, entry.path)) {
      diagnostics.clear();
      continue;
    }
    project::apply_rule_config(config.file, diagnostics);
  }
  return entries;
}

}  // namespace

std::vector<FileReportEntry> check_project(const std::vector<ProjectFile>& files, const CheckConfig& config) {
  return finish_entries(project::analyze_project(files), config);
}

std::vector<FileReportEntry> check_project_focus(const std::vector<ProjectSource>& files, const CheckConfig& config,
                                                 const std::vector<size_t>& focus, CheckCache& cache,
                                                 const TextReader& read) {
  return finish_entries(project::analyze_project_focus(files, focus, cache, read), config);
}

FileReport check_file(std::string_view path, std::string_view text, TypeCheckingMode mode) {
  const std::vector<ProjectFile> files = {ProjectFile{std::string(path), std::string(text)}};
  auto entries = project::analyze_project(files);
  project::apply_mode_filter(entries, mode);
  FileReport report = std::move(entries.front().report);
  // The index was built over the copy above; the caller's text has the same line starts.
  report.lines.text = text;
  return report;
}

std::vector<ProjectFile> cursor_project_files(const std::vector<ProjectSource>& files, std::string_view path,
                                              const TextReader& read) {
  return navigation::cursor_project_files(files, path, read);
}

bool line_imports_project_file(const std::vector<ProjectSource>& files, std::string_view path, std::string_view line) {
  const auto binding = project::read_from_import_line(line);
  if (!binding || files.empty()) return false;
  std::vector<ProjectFile> paths;
  paths.reserve(files.size());
  for (const auto& file : files) paths.push_back({file.path, {}});
  const auto project = project::index_project_files(paths);
  const auto target = project::resolve_import_target(*binding, path, project.root);
  return target && project.file_index.contains(*target);
}

std::optional<std::string> discover_project_root(std::string_view path) {
  return project::discover_project_root(path);
}

}  // namespace marvolt::analyser
