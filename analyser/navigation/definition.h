// Go-to-definition from a cursor: the project file a from-import names, the class of a schema
// named in an annotation, or the declaration of a column of a declared schema, in the cursor's
// file or in another file of the project. Kept apart from hover because its answers are places,
// and places may lie in another file's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "analyser/model/schema.h"
#include "analyser/navigation/facts.h"
#include "analyser/navigation/view.h"
#include "platform/python/ast.h"
#include "platform/text/byte_range.h"

namespace marvolt::navigation {

// A from-import of the file that leads to another project file.
struct ImportLink {
  text::ByteRange range;  // the module name after `from`, without the leading dots
  size_t file_index = 0;  // the project file the module resolves to
  bool operator==(const ImportLink&) const = default;
};

// Where a definition lies inside the project: a file and a byte range of that file's text.
struct DefinitionTarget {
  size_t file_index = 0;
  text::ByteRange range;
  bool operator==(const DefinitionTarget&) const = default;
};

// The links of the view's top-level from-imports with a module name, in order: the module
// resolved as an import binding is (leading dots from the file's directory, else the project
// root) and looked up among the project's files by path components. A module that is no project
// file gives no link; a text alone has none.
std::vector<ImportLink> import_links(const FileView& view);

// The target at a 1-based cursor of the view (character in bytes), from the first rule that
// applies: an import link (the start of the linked file), a schema class name of this file, a
// schema name in a frame annotation, a schema name in the annotation of a column declared in this
// file, a column reference on a declared schema (the column's name in the schema's own body, else
// its annotation in the file of the class that declares it; for `alias.column`, the column on the
// alias's frame). Empty when none applies. The facts of the view's walk are `facts` when given,
// else gathered here past the declaration rules.
std::optional<DefinitionTarget> definition_target_at(const FileView& view, const NavigationFacts* facts,
                                                     uint64_t line, uint64_t character,
                                                     const std::vector<ImportLink>& links);

// The schema named at the offset inside a column annotation: subscripts are passed through to
// their slice (the subscripted name is never one), tuples searched element by element, and a plain
// name holding the offset is looked up in the table. Null otherwise.
const model::SchemaDecl* schema_reference_at(const python::Expr& annotation, uint32_t offset,
                                             const model::SchemaTable& schemas);

}  // namespace marvolt::navigation
