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
// text does not parse, the text before the last unindented line at or before the first syntax
// error is read the same way, and so is the text from the next unindented line on (the error's
// own line when it is unindented and not the first, since an open bracket above may have run
// into it), up to MAX_NAME_PARSES parses in all. The lines in between add no name; neither does
// an indented line left after an unindented statement, which makes that statement's stretch fail.
std::vector<std::string> document_module_names(std::string_view text);

}  // namespace marvolt::multiplex
