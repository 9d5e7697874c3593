// What a check of one file reads of other files: the targets of its from-imports with the names it
// imports from each, and, since a schema may be declared or built in a file further along
// (build_schema_tables), the files those names lead to in turn. Every caller that gathers the
// files for one file's check or cursor view (the focused check, the cursor views) reads this list,
// so what it parses is what the check needs, however large the project.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/python/ast.h"

namespace marvolt::project {

// A project path that imports lead to, with the names read there in the order they were first
// asked for (none when only a star import leads there).
struct ImportTarget {
  std::string path;
  std::vector<std::string> names;
};

// The targets resolved from `path` against `root`, each once (compared by components), the file
// itself left out: first those of the imports that bind names (what the check and a cursor view
// parse), in import order, then those only star imports lead to (where definition leads too).
std::vector<ImportTarget> import_targets(const python::Module& module, std::string_view path, std::string_view root);

// The module at a path, parsed; null when there is no readable file there or it does not parse.
using ModuleAt = std::function<const python::Module*(std::string_view path)>;

// Adds to `targets` (import_targets of the module at `path`) what the names imported from them
// lead to: in a target, a name leads to the bases of the target's classes of that name (names of
// the same target), and through each top-level from-import there that binds the name to the
// imported name in that import's target. A target met anew is appended, a name met anew is
// appended to its target's names; a lead back to the file itself is followed there without
// becoming a target. Files more than MAX_SCHEMA_IMPORT_HOPS imports away are not added, so the
// list holds every file build_schema_tables reads for the file's own table. `module_at` is asked
// at most once per path, and each (path, name) is followed once: the cost is what the names read.
void follow_imported_names(std::vector<ImportTarget>& targets, const python::Module& module, std::string_view path,
                           std::string_view root, const ModuleAt& module_at);

// import_targets followed by follow_imported_names: every file a check of the module reads.
std::vector<ImportTarget> import_reads(const python::Module& module, std::string_view path, std::string_view root,
                                       const ModuleAt& module_at);

}  // namespace marvolt::project
