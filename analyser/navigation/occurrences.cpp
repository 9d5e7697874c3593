// The occurrences of the column name under a cursor, for references and rename. Until they are
// built there is no name under any cursor, so both features answer with nothing.
#include "analyser/analyser.h"

namespace marvolt::analyser {

std::vector<SourceRange> column_reference_ranges(const std::vector<ProjectFile>&, const Cursor&) { return {}; }

std::vector<SourceRange> symbol_occurrence_ranges(const std::vector<ProjectFile>&, const Cursor&) { return {}; }

std::optional<SourceRange> symbol_range_at(const std::vector<ProjectFile>&, const Cursor&) { return std::nullopt; }

}  // namespace marvolt::analyser
