// The outline of one text: module-level classes (schemas with their columns), then module-level
// functions with the frame signature of the typed ones.
#pragma once

#include <string_view>
#include <vector>

#include "analyser/values.h"

namespace marvolt::navigation {

// The nodes of the text's outline (analyser.h document_symbols); empty when it does not parse.
std::vector<analyser::OutlineNode> outline(std::string_view text);

}  // namespace marvolt::navigation
