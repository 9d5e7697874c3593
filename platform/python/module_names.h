// The names a module binds in its own namespace: what `import`, `def`, `class`, assignments and
// the other binding statements at module level put there. Both the child's typing stub and the
// import check ask this of a module, so the scoping rule lives in one place.
#pragma once

#include <string_view>
#include <vector>

#include "platform/python/ast.h"

namespace marvolt::python {

struct ModuleNames {
  // Sorted, each once; views into the module's text.
  std::vector<std::string_view> names;
  // A `from m import *` at module level binds names that the module's text does not show.
  bool star_import = false;
};

// Names bound by statements at module level: those of the module's body and of the blocks of
// its if, for, while, with, try and match statements at any nesting, but never inside a def or
// class body (their own names count). Read: import aliases (`import a.b` binds "a"), from-import
// aliases, def and class names, targets of assignments, annotated and augmented assignments,
// `for` and `with ... as` (names, tuples, lists and starred names; attributes and subscripts
// bind nothing), `except ... as`, capture names of match patterns, `type` aliases, and the
// targets of assignment expressions (`(total := 5)`) in code that runs in the module's scope:
// the statements' expressions, comprehensions among them, and the decorators, defaults, bases
// and keywords of def and class headers (not lambda bodies, annotations or type parameters).
// Blocks nested deeper than MAX_NAME_BLOCK_DEPTH and targets deeper than MAX_NESTING_DEPTH add
// nothing.
inline constexpr int MAX_NAME_BLOCK_DEPTH = 200;
ModuleNames module_level_names(const Module& module);

// Whether the sorted list holds the name.
bool binds_name(const ModuleNames& names, std::string_view name);

}  // namespace marvolt::python
