/*
 * Checks line_imports_project_file, which decides whether one line of source imports a module that
 * is among a project's files, resolving it as seen from a given file. A temporary tree holds four
 * listed files and one stray file. A table of lines is run against jobs/job.mrv, covering
 * absolute, dotted, relative and plain imports, unknown modules, a directory and a line that is no
 * import. Two edge cases follow: an empty project, and a project whose only source is an open
 * document that has not been saved.
 */
#include "analyser/analyser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace marvolt::analyser {
namespace {

using testing_support::TempTree;

TEST(LineImportsProjectFile, ResolvesAsTheCheckDoes) {
  TempTree tree;
  tree.write("pyproject.toml");
  // The project lists four of the tree's files by path alone, with no text attached.
  const ProjectInput input{std::make_shared<const std::vector<ProjectSource>>(std::vector<ProjectSource>{
                               {tree.write("schemas.mrv"), nullptr, 0},
                               {tree.write("pkg/items.mrv"), nullptr, 0},
                               {tree.write("jobs/sibling.mrv"), nullptr, 0},
                               {tree.write("jobs/job.mrv"), nullptr, 0},
                           }),
                           {}};
  tree.write("stray.mrv");  // on disk, but not one of the project's files
  // Every case resolves from this file's directory. So '.sibling' is jobs/sibling.mrv and
  // '..schemas' is the top-level schemas.mrv, while fifteen dots climb past the root and find
  // nothing.
  const std::string job = tree.path("jobs/job.mrv");
  struct Case {
    const char* name;
    const char* line;
    bool want;
  };
  const Case cases[] = {
      {"absolute, from the project root", "from schemas import Orders", true},
      {"dotted", "from pkg.items import Item", true},
      {"relative to the file's directory", "    from .sibling import x", true},
      {"relative, one level up", "from ..schemas import (Orders,", true},
      {"no such module", "from nowhere import Thing", false},
      {"a directory is no module file", "from jobs import x", false},
      {"a file the project does not list", "from stray import x", false},
      {"relative past the file system's root", "from ............... import x", false},
      {"a plain import", "import schemas", true},
      {"a plain import of a module nobody has", "import nowhere", false},
      {"a module of a package", "from pkg import items", true},
      {"a module beside the file", "from . import sibling", true},
      {"not an import", "schemas = 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_imports_project_file(input, job, c.line), c.want);
  }
  // An empty ProjectInput lists no sources, so even a line that resolved above gives false.
  EXPECT_FALSE(line_imports_project_file({}, job, "from schemas import Orders")) << "no project, no project file";
  // No file is listed; the only source is an open document at jobs/job.mrv. The import from
  // run.mrv resolves to that document's path instead.
  const ProjectInput unsaved{std::make_shared<const std::vector<ProjectSource>>(), {{job, "x = 1\n"}}};
  EXPECT_TRUE(line_imports_project_file(unsaved, tree.path("run.mrv"), "from jobs.job import x"))
      << "an open document not yet saved is a project file";
}

}  // namespace
}  // namespace marvolt::analyser
