// The modules that one line of source text imports, each with the stretch of the line that names
// it, read from the line alone. The child server reports an import it cannot resolve at the name
// of the module or of the imported name, so the server weighs each complaint against the one item
// it lies on; a document mid-edit need not parse for that.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analyser/project/imports.h"
#include "analyser/project/parse.h"
#include "platform/os/paths.h"
#include "platform/text/byte_range.h"

namespace marvolt::project {

// Which paths may hold the module an item names.
enum class ImportedAs : uint8_t {
  FileOnly,       // a module file (the from-import's own module, as the check resolves it)
  FileOrPackage,  // a module file, or a directory that holds the project's files
};

// One module an import line names: the stretch of the line (byte offsets into it) and the module,
// as `module_path` and `level` of an ImportBinding (its other members empty).
struct ImportLineItem {
  text::ByteRange range;
  ImportBinding module;
  ImportedAs imported_as = ImportedAs::FileOnly;
  bool operator==(const ImportLineItem&) const = default;
};

// The items of the import statements that `line` (without its line end; indentation allowed)
// begins, statement after statement where ";" joins them, in line order:
//   `import a.b [as c], d`: per module, its dotted name, naming a.b (FileOrPackage);
//   `from M import x [as y], z` and `from M import (x, ...`: first the whole statement as far as
//   the line holds it, from `from` to its last token, naming M (FileOnly), as the check resolves
//   M; then each imported name, naming M.x (FileOrPackage), for `from . import x` may import the
//   module x beside the file. A star names nothing.
// Reading stops at the first token that does not fit, keeping the items read before it; a line
// that begins no import statement has none. Tokens only, so the rest of the file need not parse.
std::vector<ImportLineItem> read_import_line(std::string_view line);

// Directories compared by components.
using PackageDirectories = std::unordered_set<std::string, os::PathHash, os::PathEqual>;

// Every directory that holds a file of the project at any depth, below the project's root (the
// root itself excluded); a file outside the root adds none.
PackageDirectories package_directories(const ParsedProject& project);

// Whether the item names a module of the project when it stands in the file `importing_path`:
// a file of the project's path map at resolve_import_target, or, when it may name a package, a
// directory of `packages` at resolve_import_directory.
bool names_project_module(const ImportLineItem& item, std::string_view importing_path, const ParsedProject& project,
                          const PackageDirectories& packages);

// The ranges of the items that name a module of the project, sorted by start, with overlapping or
// touching ranges joined into one.
std::vector<text::ByteRange> project_module_ranges(std::span<const ImportLineItem> items,
                                                   std::string_view importing_path, const ParsedProject& project,
                                                   const PackageDirectories& packages);

}  // namespace marvolt::project
