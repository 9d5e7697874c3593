// Hover at a cursor: the schema, column or frame under it described in Markdown. Until it is
// built there is nothing to say, and the server leaves the answer to the child.
#include "analyser/analyser.h"

namespace marvolt::analyser {

std::optional<std::string> hover_at(const std::vector<ProjectFile>&, const Cursor&) { return std::nullopt; }

}  // namespace marvolt::analyser
