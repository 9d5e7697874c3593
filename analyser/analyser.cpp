#include "analyser/analyser.h"

#include "analyser/project/check.h"
#include "analyser/project/project_root.h"

namespace marvolt::analyser {

std::vector<FileReportEntry> check_project(const std::vector<ProjectFile>& files, model::TypeCheckingMode mode) {
  auto entries = project::analyze_project(files);
  project::apply_mode_filter(entries, mode);
  return entries;
}

FileReport check_file(std::string_view path, std::string_view text, model::TypeCheckingMode mode) {
  auto entries = check_project({ProjectFile{std::string(path), std::string(text)}}, mode);
  return std::move(entries.front().report);
}

std::optional<std::string> discover_project_root(std::string_view path) {
  return project::discover_project_root(path);
}

}  // namespace marvolt::analyser
