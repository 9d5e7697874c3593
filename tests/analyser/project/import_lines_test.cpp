/*
 * Tests how single lines of import text are read and matched against a project. read_import_line
 * lexes one line and yields an item per module it names, each with a half-open byte range into the
 * line, the module text and whether that module may only be a file or may also be a package.
 * project_module_ranges keeps the ranges of items whose module exists in a project, given the
 * importing file, the indexed project and its package directories. Paths builds such a project
 * from paths alone.
 */
#include "analyser/project/import_lines.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace marvolt::project {

// Found by argument-dependent lookup in this namespace, so a failing comparison of ImportLineItem
// values prints the range, the formatted module and the import kind instead of raw bytes.
void PrintTo(const ImportLineItem& item, std::ostream* os) {
  *os << "{" << item.range << " " << format_import_module(item.module)
      << (item.imported_as == ImportedAs::FileOnly ? " file" : " file or package") << "}";
}

namespace {

using testing_support::TempTree;

// An item read back as the text of its range, its module and how it may be imported.
struct Item {
  // The slice of the line that the item's range covers, so each case states its expectation as
  // visible text rather than offsets.
  std::string text;
  std::string module;
  // Defaults to file-or-package so cases list only text and module for plain imports and imported
  // names; only the statement item of a from-import sets FileOnly.
  ImportedAs imported_as = ImportedAs::FileOrPackage;
  // Member-wise equality lets EXPECT_EQ compare whole vectors of items, order included.
  bool operator==(const Item&) const = default;
};

void PrintTo(const Item& item, std::ostream* os) {
  *os << "{'" << item.text << "' " << item.module
      << (item.imported_as == ImportedAs::FileOnly ? " file" : " file or package") << "}";
}

// Reads the line and maps each item back to text; for "import schemas" the range starts at 7, just
// after "import ", and ends at 14, giving "schemas".
std::vector<Item> items_of(std::string_view line) {
  std::vector<Item> items;
  for (const auto& item : read_import_line(line)) {
    items.push_back({std::string(line.substr(item.range.start, item.range.end - item.range.start)),
                     format_import_module(item.module), item.imported_as});
  }
  return items;
}

TEST(ReadImportLine, EachModuleWithTheStretchThatNamesIt) {
  // Short name for the kind that the statement item of every from-import carries in the
  // expectations.
  constexpr auto file = ImportedAs::FileOnly;
  struct Case {
    const char* name;
    std::string_view line;
    std::vector<Item> want;
  };
  // The cases fix the reader's rules: a from-import yields the whole statement as a file-only
  // item, then one item per imported name whose module is the statement's module plus that name,
  // and a star adds none. Reading starts only at the line's start and stops at the first statement
  // that is not an import, or at a token that does not fit, keeping items already read. A keyword
  // as module or name, a missing module or import keyword, or a lexical error first yield nothing.
  const std::vector<Case> cases = {
      {"plain import", "import schemas", {{"schemas", "schemas"}}},
      {"dotted, with a new name", "import pkg.sub.deep as deep", {{"pkg.sub.deep", "pkg.sub.deep"}}},
      {"a list", "import os, a.b as c, d", {{"os", "os"}, {"a.b", "a.b"}, {"d", "d"}}},
      {"from-import: the statement, then each name", "from schemas import Orders as O, Items",
       {{"from schemas import Orders as O, Items", "schemas", file},
        {"Orders", "schemas.Orders"},
        {"Items", "schemas.Items"}}},
      {"a module beside the file", "from . import helpers", {{"from . import helpers", ".", file},
                                                             {"helpers", ".helpers"}}},
      {"parenthesised, going on below", "    from ..pkg import (a,",
       {{"from ..pkg import (a,", "..pkg", file}, {"a", "..pkg.a"}}},
      {"parenthesised and closed", "from m import (a)", {{"from m import (a)", "m", file}, {"a", "m.a"}}},
      {"a star names nothing more", "from m import *", {{"from m import *", "m", file}}},
      {"an ellipsis token is three dots", "from ...m import x", {{"from ...m import x", "...m", file},
                                                                  {"x", "...m.x"}}},
      {"statements joined by semicolons", "import a; from b import c; x = 1; import d",
       {{"a", "a"}, {"from b import c", "b", file}, {"c", "b.c"}}},
      {"a comment after it", "import a  # import b", {{"a", "a"}}},
      {"blanks between the parts", "from . pkg . m import x", {{"from . pkg . m import x", ".pkg.m", file},
                                                               {"x", ".pkg.m.x"}}},
      {"soft keywords as names", "from match.type import case", {{"from match.type import case", "match.type", file},
                                                                  {"case", "match.type.case"}}},
      {"the rest of the line after another statement", "from m import x; y = \"",
       {{"from m import x", "m", file}, {"x", "m.x"}}},
      {"crlf line end left on", "import m\r", {{"m", "m"}}},
      {"a trailing dot of a from-import", "from a. import x", {}},
      {"a keyword for a module", "from class import x", {}},
      {"stops at a token that does not fit", "import a, 1, b", {{"a", "a"}}},
      {"as without a name", "from m import a as", {{"from m import a as", "m", file}, {"a", "m.a"}}},
      {"a trailing dot", "import a.", {{"a", "a"}}},
      {"from without import", "from schemas", {}},
      {"no module", "from import x", {}},
      {"a keyword for a name", "import class", {}},
      {"not at the line's start", "x = 1; import a", {}},
      {"inside a string", "s = 'import a'", {}},
      {"a comment", "# import a", {}},
      {"empty", "", {}},
      {"lexical error first", "import \x01m", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(items_of(c.line), c.want);
  }
}

// A project indexed from its paths alone, as the server weighs the child's complaints.
struct Paths {
  // Declared in dependency order: member initializers run in this order, project is indexed from
  // files and packages is derived from project, so reordering these fields would build from
  // members not yet set.
  std::vector<ProjectFile> files;
  ParsedProject project;
  PackageDirectories packages;
  explicit Paths(std::vector<ProjectFile> given)
      : files(std::move(given)), project(index_project_files(files)), packages(package_directories(project)) {}
};

TEST(ProjectModuleRanges, FilesAndPackagesBelowTheRoot) {
  // No pyproject.toml anywhere: the root is the files' common directory.
  const Paths rooted({{"/p/schemas.mrv", ""}, {"/p/pkg/sub/deep.mrv", ""}, {"/p/jobs/job.mrv", ""}});
  ASSERT_EQ(rooted.project.root, "/p");
  // Package directories are the directories below the root that hold files, each ancestor level
  // included: /p/pkg/sub also brings /p/pkg, while /p itself is left out.
  EXPECT_EQ(rooted.packages, (PackageDirectories{"/p/pkg", "/p/pkg/sub", "/p/jobs"}));
  struct Case {
    const char* name;
    std::string_view line;
    std::vector<std::string> want;
  };
  // Every line is read as written in /p/jobs/job.mrv; in "from .. import jobs, pkg, nothing" one
  // dot is /p/jobs and two reach /p, where jobs and pkg are package directories and nothing
  // matches no file or directory.
  const std::vector<Case> cases = {
      {"a file", "import schemas", {"schemas"}},
      {"a package", "import pkg.sub", {"pkg.sub"}},
      {"a file of a package", "import pkg.sub.deep", {"pkg.sub.deep"}},
      {"nothing there", "import pkg.other", {}},
      {"the root is no package", "from ... import p", {}},
      {"a package beside the file's directory", "from .. import jobs, pkg, nothing", {"jobs", "pkg"}},
      {"a relative name", "from ..pkg import sub", {"sub"}},
      {"a from-import of a file: the whole statement", "from schemas import a, b", {"from schemas import a, b"}},
      {"stretches in line order", "import nowhere, pkg; import schemas", {"pkg", "schemas"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto items = read_import_line(c.line);
    std::vector<std::string> got;
    // Each returned range is turned back into its text, so the expectations also fix the order of
    // the ranges.
    for (const auto range : project_module_ranges(items, "/p/jobs/job.mrv", rooted.project, rooted.packages)) {
      got.emplace_back(c.line.substr(range.start, range.end - range.start));
    }
    EXPECT_EQ(got, c.want);
  }
}

// A pyproject.toml at the temporary tree's root makes that directory the project root, so the file
// under /elsewhere lies outside it and adds no package directory, while a/b/x.mrv adds both a and
// a/b.
TEST(PackageDirectories, AFileOutsideTheRootAddsNone) {
  TempTree tree;
  tree.write("pyproject.toml");
  const Paths paths({{tree.write("a/b/x.mrv"), ""}, {"/elsewhere/y/z.mrv", ""}});
  ASSERT_EQ(paths.project.root, tree.root());
  EXPECT_EQ(paths.packages, (PackageDirectories{tree.path("a"), tree.path("a/b")}));
}

}  // namespace
}  // namespace marvolt::project
