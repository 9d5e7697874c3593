// The outline of one text: module-level classes (schemas with their columns) and functions.
// Until it is built every text has an empty outline.
#include "analyser/analyser.h"

namespace marvolt::analyser {

std::vector<OutlineNode> document_symbols(std::string_view) { return {}; }

}  // namespace marvolt::analyser
