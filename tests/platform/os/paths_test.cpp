/*
 * Checks path handling done on the text alone: comparing, hashing, ordering, parents, joining,
 * common ancestors and extension replacement. Equality and order follow components: "." and empty
 * components and trailing slashes are dropped, ".." is kept unresolved, and case matters. A
 * leading "." stays, so "./a.mrv" differs from "a.mrv". Absolute and relative paths never match.
 */
#include "platform/os/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace marvolt::os {
namespace {

TEST(Paths, EqualityIgnoresSpellingButNotCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"/p/a.mrv", "/p/a.mrv", true},
      {"/p/a.mrv", "/p/./a.mrv", true},
      {"/p/a.mrv", "/p//a.mrv", true},
      {"/p/sub/", "/p/sub", true},
      {"/p/a.mrv", "/p/A.mrv", false},
      {"/p/../a.mrv", "/a.mrv", false},
      {"./a.mrv", "a.mrv", false},
      {"a/./b", "a/b", true},
      {"/a", "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(paths_equal(c.a, c.b), c.equal);
    if (c.equal) {
      // Equal paths must hash alike, since the hash has to agree with equality.
      EXPECT_EQ(path_hash(c.a), path_hash(c.b));
    }
  }
}

// Texts in their normal spelling compare and hash without being split; every other spelling
// still compares and hashes as its components do.
TEST(Paths, EqualityAndHashFollowComponentsInEverySpelling) {
  // All 256 ordered pairs are checked, so every spelling is tested against every other one.
  const std::vector<std::string> paths = {"/a/b.mrv", "/a//b.mrv", "/a/./b.mrv", "/a/b.mrv/", "a/b.mrv", "./a/b.mrv",
                                          "/a/../b.mrv", "/", "//", "", ".", "./", "a", "a/.", "/a/b", "/a/c.mrv"};
  for (const auto& a : paths) {
    for (const auto& b : paths) {
      SCOPED_TRACE("'" + a + "' and '" + b + "'");
      EXPECT_EQ(paths_equal(a, b), path_components(a) == path_components(b));
      if (paths_equal(a, b)) {
        EXPECT_EQ(path_hash(a), path_hash(b));
      }
    }
  }
}

TEST(Paths, OrderIsByComponents) {
  std::vector<std::string> paths = {"/p/y.mrv", "/p/a.mrv", "/p/a-b.mrv", "/p/sub/x.mrv", "/p/a/z.mrv"};
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return path_less(a, b); });
  // Whole-string byte order would put "/p/a-b.mrv" first, because '-' sorts before '/'. Comparing
  // by component puts "a" first, since it is a prefix of "a-b.mrv".
  const std::vector<std::string> want = {"/p/a/z.mrv", "/p/a-b.mrv", "/p/a.mrv", "/p/sub/x.mrv", "/p/y.mrv"};
  EXPECT_EQ(paths, want);
  // Neither spelling is less than the other, so a sort treats them as equivalent.
  EXPECT_FALSE(path_less("/p/a.mrv", "/p//a.mrv"));
  EXPECT_FALSE(path_less("/p//a.mrv", "/p/a.mrv"));
  EXPECT_TRUE(path_less("/p", "/p/a"));
  EXPECT_TRUE(path_less("/z", "a"));  // the root sorts before names
}

TEST(Paths, ParentAndJoin) {
  struct Case {
    const char* path;
    std::optional<std::string> parent;
  };
  // "/", "" and "." have no parent. A single relative name has the empty parent. ".." is kept as a
  // component rather than resolved.
  const Case cases[] = {
      {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", std::nullopt}, {"a", ""},
      {"", std::nullopt}, {".", std::nullopt}, {"./a", "."}, {"a/../b", "a/.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent_path(c.path), c.parent);
  }
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(join_path("/", "b"), "/b");
  // With an empty base the name is returned alone, without a leading slash.
  EXPECT_EQ(join_path("", "b"), "b");
}

TEST(Paths, CommonAncestor) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  };
  // The result is given in normal spelling. An absolute and a relative path share only "". Two
  // absolute paths share at least "/".
  const std::vector<Case> cases = {
      {"/p/a", "/p/b", "/p"},
      {"/p/a", "/p/a", "/p/a"},
      {"/p/a/x", "/p/a", "/p/a"},
      {"/p//a/", "/p/./a/b", "/p/a"},
      {"/p", "/q", "/"},
      {"/p", "p", ""},
      {"a/b", "a/c", "a"},
      {"./a", "./b", "."},
      {"../a", "../b", ".."},
      {"", "/p", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " and " + c.b);
    EXPECT_EQ(common_ancestor(c.a, c.b), c.want);
  }
}

TEST(Paths, WithExtension) {
  struct Case {
    const char* path;
    const char* want;
  };
  // Only the last extension is replaced. A name that starts with a dot counts as having none.
  // "..", "/", "." and "" come back unchanged, and a trailing slash is dropped before the
  // extension is added.
  const std::vector<Case> cases = {
      {"/p/m", "/p/m.mrv"},
      {"/p/m.py", "/p/m.mrv"},
      {"/p/m.tar.gz", "/p/m.tar.mrv"},
      {"/p/.hidden", "/p/.hidden.mrv"},
      {"/p/m.", "/p/m.mrv"},
      {"m", "m.mrv"},
      {"./m", "./m.mrv"},
      {"/p/..", "/p/.."},
      {"/", "/"},
      {".", "."},
      {"", ""},
      {"/p/pkg/", "/p/pkg.mrv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(with_extension(c.path, "mrv"), c.want);
  }
}

}  // namespace
}  // namespace marvolt::os
