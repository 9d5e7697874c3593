// Imports between project files: the from-import bindings of a module, the project file each
// binding names, and the file context that merges what the targets export (schemas, classes with
// their annotated attributes, frame-annotated module variables) into a file's own view. Broken
// imports (too many dots, a name the target does not define) are reported here as D0070 and D0071.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/schema.h"
#include "analyser/model/symbols.h"
#include "analyser/project/parse.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"
#include "platform/python/module_names.h"

namespace marvolt::project {

// One imported name of one top-level `from ... import ...` statement.
struct ImportBinding {
  std::vector<std::string> module_path;  // the module name split at "."; empty for `from . import x`
  uint32_t level = 0;                    // leading dots
  std::string local_name;                // the `as` name, else the imported name
  std::string imported_name;             // the name written after `import`
  text::ByteRange range;               // the alias: the imported name to the end of its `as` name
  bool operator==(const ImportBinding&) const = default;
};

// The import-resolved view of one project file. Schemas and symbols refer into the parsed
// modules of the project, so a context is valid only while the ParsedProject lives.
struct FileContext {
  // The file's schemas in view (build_schema_tables): its own schemas in class order, then
  // imported ones in import order, then its own classes that extend an imported schema, directly
  // or through other classes of the file, in class order. Lookups take the first match by schema
  // name.
  model::SchemaTable schemas;
  std::vector<engine::Diagnostic> diagnostics;  // D0070 and D0071 in import order
  model::ModuleSymbols symbols;  // the file's symbols with imported names added under local names
};

// The bindings of the module's top-level from-imports in source order; `*` gives none, and
// plain imports and imports nested in other statements are not read.
std::vector<ImportBinding> collect_from_imports(const python::Module& module);

// The bindings of one from-import statement, as collect_from_imports reads them.
void append_from_import_bindings(const python::ImportFrom& statement, std::vector<ImportBinding>& bindings);

// One binding per top-level from-import that names a module (a star import included), in source
// order, with the module's path and level and no names: where the import leads, whatever it binds.
std::vector<ImportBinding> collect_import_modules(const python::Module& module);

// The top-level statements of a module that an import of a name reads there, by name: made once
// per module, so that prints of many names cost what they read. Views into the module.
struct ExportIndex {
  // Class statements by class name, in source order.
  std::unordered_map<std::string_view, std::vector<const python::Stmt*>> classes;
  // Annotated assignments by their plain target name, in source order.
  std::unordered_map<std::string_view, std::vector<const python::Stmt*>> variables;
  // From-import statements by each name they bind (an `as` name, else the imported name), in
  // source order; `*` binds none here.
  std::unordered_map<std::string_view, std::vector<const python::Stmt*>> imports;
  python::ModuleNames names;  // module_level_names of the module
};
ExportIndex export_index(const python::Module& module);

// What an import of `name` from `module` reads there, as one number: the top-level class
// statements named `name` with, along their plain-name bases, the classes of the module they
// extend (schemas, class symbols and their attributes come from these), the from-imports that
// bind `name` or any of those base names (a schema may come in, or be built on one that comes in,
// from a further file), the module variables annotated under that name, each with the line and
// column it starts at (`lines` indexes the module's text), and whether the module binds the name
// at all or may through a star import. Equal numbers for two texts of a module mean, but for a
// hash collision, that a file importing `name` from either is checked alike and that its
// definitions land on the same places there, as long as the files those imports lead to read
// alike too. It must cover everything that the merge of an imported name (imports.cpp,
// schema_tables.cpp) reads of the target module: a new source of exported facts there is a new
// part of the print here, in the same change. Requires: `index` is export_index(module).
size_t export_print(const python::Module& module, const ExportIndex& index, const python::LineIndex& lines,
                    std::string_view name);

// The export_print of a name the module does not bind, from its star-import flag alone.
size_t unbound_export_print(bool star_import);

// The number standing for a target module that does not parse, whatever a file imports from it:
// the check then leaves that import alone.
inline constexpr size_t UNPARSED_EXPORTS = 0x9e3779b97f4a7c15ULL;

// export_print of each name in order, folded into one number.
size_t combine_export_prints(size_t folded, size_t print);

// The path a binding names: for leading dots, the importing file's parent taken once per dot;
// without dots, the root; then the module's names appended and the extension of the last
// component set to "mrv" (a path that ends without a name is left as it is). Empty optional
// when the dots climb past a path without parent.
std::optional<std::string> resolve_import_target(const ImportBinding& binding, std::string_view importing_path,
                                                 std::string_view root);

// The same path before the extension is set: the directory a package of that name would be.
std::optional<std::string> resolve_import_directory(const ImportBinding& binding, std::string_view importing_path,
                                                    std::string_view root);

// The module as written: one "." per level, then the names joined by ".".
std::string format_import_module(const ImportBinding& binding);

// The context of file `file` of the project: its schemas in view, `tables[file]` of
// build_schema_tables over the same project, and its symbols with what it imports added. An
// imported name that the target binds as anything else (a function, a plain variable, a name it
// imports that is no schema) adds nothing and is no finding; D0071 is for a name the target does
// not bind at module level at all (a star import there may bind any name, so it silences D0071
// for that target). A file that did not parse gets an empty table, empty symbols and no
// diagnostics. Requires: `file` < the number of files; `index` was built over `text`, the file's
// text; `module_index` is build_symbol_index of the project's modules and `tables`
// build_schema_tables over them.
FileContext build_file_context(const ParsedProject& project, size_t file, std::string_view text,
                               const python::LineIndex& index,
                               std::span<const std::optional<ModuleIndex>> module_index,
                               std::span<const model::SchemaTable> tables);

}  // namespace marvolt::project
