// Completion at a cursor: schema names where a schema is expected, column names and column type
// keywords where a column is. Until it is built the feature offers nothing, which the server
// forwards as an empty list.
#include "analyser/analyser.h"

namespace marvolt::analyser {

std::vector<CompletionEntry> completions_at(const std::vector<ProjectFile>&, const Cursor&) { return {}; }

}  // namespace marvolt::analyser
