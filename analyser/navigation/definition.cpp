// Go-to-definition from a cursor: the declaration of the schema or column under it, in the
// cursor's file or in another file of the list. Until it is built nothing is found.
#include "analyser/analyser.h"

namespace marvolt::analyser {

std::optional<DefinitionLocation> definition_at(const std::vector<ProjectFile>&, const Cursor&) {
  return std::nullopt;
}

}  // namespace marvolt::analyser
