// Temporary answers of the analyser's entry points until the project check and the navigation
// features exist: no diagnostics and no results. They are replaced by the project check
// (check_project, check_file) and by navigation (the cursor features and the outline); the
// server's road through them is the same either way.
#include "analyser/analyser.h"

namespace marvolt::analyser {

std::vector<FileReportEntry> check_project(const std::vector<ProjectFile>& files, model::TypeCheckingMode) {
  std::vector<FileReportEntry> entries;
  entries.reserve(files.size());
  for (const auto& file : files) entries.push_back({file.path, {}});
  return entries;
}

FileReport check_file(std::string_view path, std::string_view text, model::TypeCheckingMode mode) {
  auto entries = check_project({ProjectFile{std::string(path), std::string(text)}}, mode);
  return std::move(entries.front().report);
}

std::vector<CompletionEntry> completions_at(std::string_view, uint32_t, uint32_t) { return {}; }

std::vector<CompletionEntry> completions_in_project(const std::vector<ProjectFile>&, std::string_view, uint32_t,
                                                    uint32_t) {
  return {};
}

std::optional<std::string> hover_at(std::string_view, uint32_t, uint32_t) { return std::nullopt; }

std::optional<std::string> hover_in_project(const std::vector<ProjectFile>&, std::string_view, uint32_t,
                                            uint32_t) {
  return std::nullopt;
}

std::optional<model::SourceRange> definition_at(std::string_view, uint32_t, uint32_t) { return std::nullopt; }

std::optional<DefinitionLocation> definition_in_project(const std::vector<ProjectFile>&, std::string_view,
                                                        uint32_t, uint32_t) {
  return std::nullopt;
}

std::vector<model::SourceRange> column_reference_ranges(std::string_view, uint32_t, uint32_t) { return {}; }

std::vector<model::SourceRange> symbol_occurrence_ranges(std::string_view, uint32_t, uint32_t) { return {}; }

std::optional<model::SourceRange> symbol_range_at(std::string_view, uint32_t, uint32_t) { return std::nullopt; }

std::vector<OutlineNode> document_symbols(std::string_view) { return {}; }

}  // namespace marvolt::analyser
