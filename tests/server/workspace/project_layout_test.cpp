/*
 * Tests project discovery on real temporary trees. It checks which names count as project files,
 * how walk_project_files lists them in path order and handles links and unreadable directories,
 * and how the project root and config file are chosen. Root selection runs on open_document_paths,
 * so only file documents take part.
 */
#include "server/workspace/project_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/file_url.h"
#include "tests/support/temp_tree.h"

namespace marvolt::workspace {
namespace {

using workspace::OpenDocuments;
using workspace::set_document_text;
using testing_support::TempTree;

// Opens a file under the document key of its file URL; both conversions are expected to succeed
// for the absolute temporary paths used here.
void open_file(OpenDocuments& documents, const std::string& path, std::string text) {
  set_document_text(documents, *workspace::document_key(*os::path_to_file_url(path)), std::move(text));
}

std::vector<std::string> walked_paths(std::string_view directory) {
  std::vector<std::string> paths;
  for (auto& file : walk_project_files(directory)) paths.push_back(std::move(file.path));
  return paths;
}

std::optional<ProjectRoot> root_of(const OpenDocuments& documents) {
  return project_root_for_paths(open_document_paths(documents));
}

TEST(ProjectLayout, ExtensionRules) {
  struct Case {
    const char* name;
    bool project;
  };
  // Only a lower-case .mrv ending counts, and something must come before it: .mrv alone is
  // rejected, while ..mrv and x..mrv are accepted.
  const Case cases[] = {{"a.mrv", true},   {"a.b.mrv", true},    {"a.MRV", false}, {"a.mrv.bak", false},
                        {".mrv", false},   {"..", false},        {"mrv", false},   {"a.", false},
                        {"..mrv", true},  {"x..mrv", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_project_extension(c.name), c.project);
  }
}

TEST(ProjectLayout, WalkFindsProjectFilesInPathOrder) {
  TempTree tree;
  tree.write("a.mrv", "");
  tree.write("b.MRV", "");
  tree.write("c.py", "");
  tree.write(".mrv", "");
  tree.write("sub/d.mrv", "");
  tree.write("a-b.mrv", "");
  tree.write("a/z.mrv", "");
  // Walk order compares by component, so the directory a comes before a-b.mrv and a.mrv, although
  // as raw bytes '/' sorts after '-' and '.'.
  const std::vector<std::string> want = {tree.path("a/z.mrv"), tree.path("a-b.mrv"), tree.path("a.mrv"),
                                         tree.path("sub/d.mrv")};
  EXPECT_EQ(walked_paths(tree.root()), want);
  // A missing directory, or a file given as the directory, yields an empty list.
  EXPECT_TRUE(walked_paths(tree.path("missing")).empty());
  EXPECT_TRUE(walked_paths(tree.path("a.mrv")).empty());
  // Each file comes with the time the walk read, so a rescan need not ask again.
  const auto walked = walk_project_files(tree.root());
  ASSERT_EQ(walked.size(), want.size());
  EXPECT_EQ(walked[2].modified, os::stat_path(tree.path("a.mrv"))->modified);
}

TEST(ProjectLayout, WalkDoesNotFollowDirectoryLinksButCountsFileLinks) {
  TempTree tree;
  tree.write("p/a.mrv", "");
  tree.write("outside/o.mrv", "");
  std::filesystem::create_directory_symlink(tree.path("p"), tree.path("p/loop"));
  std::filesystem::create_directory_symlink(tree.path("outside"), tree.path("p/elsewhere"));
  std::filesystem::create_symlink(tree.path("outside/o.mrv"), tree.path("p/link.mrv"));
  const std::vector<std::string> want = {tree.path("p/a.mrv"), tree.path("p/link.mrv")};
  // The loop and elsewhere directory links are not entered, so there is no cycle and outside/o.mrv
  // is not reached; the file link is listed under its own path.
  EXPECT_EQ(walked_paths(tree.path("p")), want);
}

TEST(ProjectLayout, WalkSkipsAnUnreadableDirectoryAndGoesOn) {
  // The superuser ignores permission bits, so the locked directory would still be read.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempTree tree;
  tree.write("a.mrv", "");
  tree.write("locked/b.mrv", "");
  tree.write("z/c.mrv", "");
  std::filesystem::permissions(tree.path("locked"), std::filesystem::perms::none);
  const std::vector<std::string> want = {tree.path("a.mrv"), tree.path("z/c.mrv")};
  EXPECT_EQ(walked_paths(tree.root()), want);
  // Owner access is restored so that the directory can be listed and emptied again.
  std::filesystem::permissions(tree.path("locked"), std::filesystem::perms::owner_all);
}

TEST(ProjectLayout, RootFromTheFirstDocumentInPathOrder) {
  TempTree tree;
  tree.write("w/pyproject.toml", "");
  const auto x = tree.write("w/b/x.mrv", "");
  const auto y = tree.write("w/a/y.mrv", "");
  OpenDocuments documents;
  open_file(documents, x, "");
  open_file(documents, y, "");
  set_document_text(documents, "untitled:Untitled-1", "");
  auto root = root_of(documents);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->root, tree.path("w"));

  std::filesystem::remove(tree.path("w/pyproject.toml"));
  root = root_of(documents);
  ASSERT_TRUE(root);
  // Without a pyproject.toml, the root is the directory of the first document in path order,
  // w/a/y.mrv, even though w/b/x.mrv was opened first.
  EXPECT_EQ(root->root, tree.path("w/a"));

  OpenDocuments unsaved;
  set_document_text(unsaved, "untitled:Untitled-1", "");
  // An untitled document has no path, so with no file documents there is no root.
  EXPECT_EQ(root_of(unsaved), std::nullopt);
}

TEST(ProjectLayout, PyprojectAtDifferentDepths) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("inner/pyproject.toml", "");
  const auto deep = tree.write("inner/pkg/mod/x.mrv", "");
  OpenDocuments documents;
  open_file(documents, deep, "");
  // The nearest pyproject.toml going upwards wins; once it is removed, the search reaches the tree
  // root.
  EXPECT_EQ(root_of(documents)->root, tree.path("inner"));
  std::filesystem::remove(tree.path("inner/pyproject.toml"));
  EXPECT_EQ(root_of(documents)->root, tree.root());
}

TEST(ProjectLayout, ConfigSearchGoesUpwardsPastDirectories) {
  TempTree tree;
  tree.write("marvolt.json", "{}");
  tree.make_dir("w/marvolt.json");
  tree.write("w/pyproject.toml", "");
  // A directory named marvolt.json is passed over, and the search climbs on to the file one level
  // up, above the root that w/pyproject.toml sets.
  EXPECT_EQ(find_config_upward(tree.path("w")), tree.path("marvolt.json"));
  const auto file = tree.write("w/a.mrv", "");
  OpenDocuments documents;
  open_file(documents, file, "");
  const auto root = root_of(documents);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->config_path, tree.path("marvolt.json"));
  EXPECT_EQ(root->config_stamp, os::stat_path(tree.path("marvolt.json"))->modified);
}

}  // namespace
}  // namespace marvolt::workspace
