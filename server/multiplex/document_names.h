// The names a document binds at module level, for the typing stub in front of the child's copy:
// the stub must not declare a name the document binds itself. A document is often mid-edit and
// does not parse, so its names are read from the stretches of top-level statements that do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marvolt::multiplex {

// Whole-text parses tried before giving up on the rest of a document that does not parse.
inline constexpr int MAX_NAME_PARSES = 16;

// Sorted, each once: the names that python::module_level_names reads from the document. When the
// text does not parse, the lines from the last unindented line before the first syntax error
// to the next unindented line after it are set aside and the text before and after them is
// read the same way, up to MAX_NAME_PARSES parses in all; what is set aside adds no name.
std::vector<std::string> document_module_names(std::string_view text);

}  // namespace marvolt::multiplex
