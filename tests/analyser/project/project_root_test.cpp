/*
 * Tests `discover_project_root`. It starts at a file's directory, or at a directory itself, and
 * walks upward to the nearest directory holding an entry named `pyproject.toml`, whether that
 * entry is a file or a directory. It gives `nullopt` when there is no marker or no parent.
 */
#include "analyser/project/project_root.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_tree.h"

namespace marvolt::project {
namespace {

using testing_support::TempTree;

TEST(ProjectRoot, NearestMarkerUpwards) {
  TempTree tree;
  tree.write("pyproject.toml");
  tree.write("a/pyproject.toml");
  const auto file = tree.write("a/b/c/x.mrv");
  // Both the tree root and `a` hold markers; the nearer one, `a`, wins.
  EXPECT_EQ(discover_project_root(file), tree.path("a"));
  const auto outer = tree.write("d/y.mrv");
  // Nothing under `d` holds a marker, so the search reaches the tree root.
  EXPECT_EQ(discover_project_root(outer), tree.root());
}

TEST(ProjectRoot, DirectoryStartsAtItselfAndAMarkerDirectoryCounts) {
  TempTree tree;
  tree.make_dir("w/pyproject.toml");
  const auto dir = tree.make_dir("w");
  EXPECT_EQ(discover_project_root(dir), dir);
  // A path that does not exist still starts from its parent, `w`.
  EXPECT_EQ(discover_project_root(tree.root() + "/w/missing.mrv"), dir);
}

TEST(ProjectRoot, NothingWithoutParentOrMarker) {
  EXPECT_EQ(discover_project_root("/"), std::nullopt);
  EXPECT_EQ(discover_project_root(""), std::nullopt);
  TempTree tree;
  const auto file = tree.write("x/y.mrv");
  // Whatever lies above the temporary directory decides; the tree itself holds no marker.
  const auto found = discover_project_root(file);
  // The result depends on what lies above the temporary directory on this machine.
  if (found) {
    EXPECT_FALSE(found->starts_with(tree.root()));
  }
}

}  // namespace
}  // namespace marvolt::project
