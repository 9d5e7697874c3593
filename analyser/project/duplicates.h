// Schema names declared in several files. Only the names and class ranges of each file's own
// schemas take part, so the pass runs as well over summaries kept from earlier checks as over
// freshly parsed modules.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/project/parse.h"
#include "analyser/values.h"
#include "platform/python/line_index.h"
#include "platform/text/byte_range.h"

namespace marvolt::project {

// One schema class a file declares itself: its name and the whole class statement.
struct DeclaredSchema {
  std::string name;
  text::ByteRange range;
  bool operator==(const DeclaredSchema&) const = default;
};

// The file's own schemas (collect_schemas over its classes) as names and class ranges.
std::vector<DeclaredSchema> declared_schemas(const ModuleIndex& module);

// One D0072 to report: in file `file`, at its first declaration of `name`, which `first_path`
// declares as well.
struct DuplicateSchema {
  size_t file = 0;
  std::string_view name;
  std::string_view first_path;
  text::ByteRange range;
};

// For every schema name that files with different path texts declare, each path after the first
// in byte order gets one entry, for the first file of that path, at that file's first declaration
// of the name; entries in byte order of the names. `summaries` has one element per file. Only
// the entries of the files `wanted` (ascending file indexes) are made, which reads the other
// files just for the names those declare. `declared` has one element per file: its schemas.
std::vector<DuplicateSchema> find_duplicate_schemas(std::span<const ProjectFile> files,
                                                    std::span<const std::vector<DeclaredSchema>> declared,
                                                    std::span<const size_t> wanted);

// The D0072 finding of one entry. Requires: `index` was built over the text of `files[duplicate.file]`.
engine::Diagnostic duplicate_schema_diagnostic(const DuplicateSchema& duplicate, std::span<const ProjectFile> files,
                                               const python::LineIndex& index);

// The D0072 finding in the file `path` with text `text` at `range`, its first declaration of
// `name`, which `first_path` declares as well. Requires: `index` was built over `text`.
engine::Diagnostic duplicate_schema_diagnostic(std::string_view name, std::string_view first_path,
                                               std::string_view path, text::ByteRange range, std::string_view text,
                                               const python::LineIndex& index);

}  // namespace marvolt::project
