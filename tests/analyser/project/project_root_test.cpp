#include "analyser/project/project_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace marvolt::project {
namespace {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed at the end of the test.
struct TempTree {
  fs::path root;
  TempTree() {
    root = fs::temp_directory_path() / ("marvolt-root-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~TempTree() { fs::remove_all(root); }
  std::string make_file(const std::string& relative) const {
    const auto path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "";
    return path.string();
  }
  std::string make_dir(const std::string& relative) const {
    fs::create_directories(root / relative);
    return (root / relative).string();
  }
};

TEST(ProjectRoot, NearestMarkerUpwards) {
  TempTree tree;
  tree.make_file("pyproject.toml");
  tree.make_file("a/pyproject.toml");
  const auto file = tree.make_file("a/b/c/x.mrv");
  EXPECT_EQ(discover_project_root(file), (tree.root / "a").string());
  const auto outer = tree.make_file("d/y.mrv");
  EXPECT_EQ(discover_project_root(outer), tree.root.string());
}

TEST(ProjectRoot, DirectoryStartsAtItselfAndAMarkerDirectoryCounts) {
  TempTree tree;
  tree.make_dir("w/pyproject.toml");
  const auto dir = tree.make_dir("w");
  EXPECT_EQ(discover_project_root(dir), dir);
  EXPECT_EQ(discover_project_root(tree.root.string() + "/w/missing.mrv"), dir);
}

TEST(ProjectRoot, NothingWithoutParentOrMarker) {
  EXPECT_EQ(discover_project_root("/"), std::nullopt);
  EXPECT_EQ(discover_project_root(""), std::nullopt);
  TempTree tree;
  const auto file = tree.make_file("x/y.mrv");
  // Whatever lies above the temporary directory decides; the tree itself holds no marker.
  const auto found = discover_project_root(file);
  if (found) {
    EXPECT_FALSE(found->starts_with(tree.root.string()));
  }
}

}  // namespace
}  // namespace marvolt::project
