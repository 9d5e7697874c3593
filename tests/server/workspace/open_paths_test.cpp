/*
 * Tests how open documents become one entry per file path. open_document_paths drops non-file
 * URIs, merges spellings of one path and sorts by path, and find_open_path looks up an entry by an
 * equivalent path. It also checks the two decodings of a file URI, to a plain path and to a
 * snapshot path, which differ on bytes that are not UTF-8.
 */
#include "server/workspace/open_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvolt::workspace {
namespace {

// Keeps only the path of each entry, in the list's order.
std::vector<std::string> paths_of(const OpenPaths& open_paths) {
  std::vector<std::string> paths;
  for (const auto& open : open_paths) paths.push_back(open.path);
  return paths;
}

// One entry per path in path order: other schemes are left out, and of two spellings of one path
// the first (in key order) stays while the later document's key, text and revision take its place.
TEST(OpenPaths, OnePerPathInPathOrder) {
  workspace::OpenDocuments documents;
  workspace::set_document_text(documents, "file:///p/b.mrv", "b");
  workspace::set_document_text(documents, "file:///p/a/z.mrv", "z");
  workspace::set_document_text(documents, "file:///p//b.mrv", "b again");
  workspace::set_document_text(documents, "untitled:1", "not a file");
  const auto open_paths = open_document_paths(documents);
  // Path order treats the doubled slash as one and compares /p/b.mrv with /p/a/z.mrv, so the a
  // directory comes first, although '/' sorts below 'a' as a byte.
  EXPECT_EQ(paths_of(open_paths), (std::vector<std::string>{"/p/a/z.mrv", "/p//b.mrv"}));
  ASSERT_EQ(open_paths.size(), 2u);
  EXPECT_EQ(open_paths[1].uri, "file:///p/b.mrv");
  EXPECT_EQ(open_paths[1].text, "b");
  EXPECT_EQ(open_paths[1].revision, workspace::document_revision(documents, "file:///p/b.mrv"));

  // The lookup matches /p/./b.mrv to the stored /p//b.mrv, so dot segments and doubled slashes are
  // ignored when comparing.
  const auto* found = find_open_path(open_paths, "/p/./b.mrv");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->path, "/p//b.mrv");
  EXPECT_EQ(find_open_path(open_paths, "/p/c.mrv"), nullptr);
  EXPECT_EQ(find_open_path(OpenPaths{}, "/p/b.mrv"), nullptr);
}

TEST(OpenPaths, PathsOfDocuments) {
  struct Case {
    const char* uri;
    std::optional<std::string> file_path;
    std::optional<std::string> snapshot_path;
  };
  // Escapes decode to raw bytes in the file path, and the snapshot path is refused when those
  // bytes are not valid UTF-8; non-file schemes have neither path.
  const Case cases[] = {
      {"file:///p/a.mrv", "/p/a.mrv", "/p/a.mrv"},
      {"file:///p/%C3%A9.mrv", "/p/\xC3\xA9.mrv", "/p/\xC3\xA9.mrv"},
      {"file:///p/%FF.mrv", "/p/\xFF.mrv", std::nullopt},
      {"untitled:Untitled-1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(document_file_path(c.uri), c.file_path);
    EXPECT_EQ(document_snapshot_path(c.uri), c.snapshot_path);
  }
  EXPECT_TRUE(analysed_path("/p/a.mrv"));
  EXPECT_FALSE(analysed_path("/p/\xFF.mrv"));
}

}  // namespace
}  // namespace marvolt::workspace
