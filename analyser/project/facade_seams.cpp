// Temporary answers of the analyser's cursor features until navigation exists: no results. They
// are replaced by the navigation features (completion, hover, definition, occurrences and the
// outline); the server's road through them is the same either way.
#include "analyser/analyser.h"

namespace marvolt::analyser {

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
