/*
 * Checks directory walking, stat and text-file reading against a temporary tree that each test
 * builds from scratch. The `walk` helper runs `walk_files` with a filter for the "mrv" extension.
 * It turns each result into a path relative to the tree root, so whole listings can be compared,
 * including their order. The tests cover ordering, symbolic links, unreadable directories, the
 * depth limit, missing roots, modification times and the error text of failed reads.
 */
#include "platform/os/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_tree.h"

namespace marvolt::os {
namespace {

// Uses the last dot only and is case-sensitive, so "a.mrv.bak" and "b.MRV" are rejected. A dot at
// position 0 is rejected too, so the hidden name ".mrv" does not count as having the extension.
bool has_extension_mrv(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "mrv";
}

// The walked paths relative to the root, "~" marking a file without a time.
std::vector<std::string> walk(const testing_support::TempTree& dir, std::string_view root = "") {
  std::vector<std::string> out;
  const std::string start = root.empty() ? dir.root() : dir.path(root);
  for (const auto& file : walk_files(start, has_extension_mrv)) {
    // Cutting off the root's length leaves the leading "/". A file whose `modified` is empty gets
    // " ~", as the dangling link does below.
    out.push_back(file.path.substr(dir.root().size()) + (file.modified ? "" : " ~"));
  }
  return out;
}

// Only files are listed: the directory "dir.mrv" and the empty directory add nothing. Names are
// compared, not whole paths. "a" is a prefix of "a-b.mrv", so the directory comes first. Then '-'
// sorts before '.', and "a.b" sorts before "a.m".
TEST(Files, WalkCollectsAcceptedNamesDepthFirstInByteOrder) {
  testing_support::TempTree dir;
  for (const char* name : {"a.mrv", "b.MRV", "c.py", ".mrv", "a.b.mrv", "a.mrv.bak", "sub/d.mrv", "a-b.mrv",
                           "a/z.mrv", "sub/deeper/e.mrv"}) {
    dir.write(name, "x");
  }
  ::mkdir(dir.path("empty").c_str(), 0755);
  ::mkdir(dir.path("dir.mrv").c_str(), 0755);
  // Names in byte order: the directory "a" sorts before "a-b.mrv".
  EXPECT_EQ(walk(dir), (std::vector<std::string>{"/a/z.mrv", "/a-b.mrv", "/a.b.mrv", "/a.mrv", "/sub/d.mrv",
                                                 "/sub/deeper/e.mrv"}));
}

TEST(Files, WalkNeverFollowsLinksIntoDirectories) {
  testing_support::TempTree dir;
  dir.write("real/a.mrv", "x");
  dir.write("outside/o.mrv", "x");
  // These links cover four cases. The link to "outside" and the "cycle" link back to "real" are
  // not entered, which is why the walk ends. "link.mrv" is listed as a file with a time.
  // "dangling.mrv" is listed without one.
  ASSERT_EQ(::symlink(dir.path("outside").c_str(), dir.path("real/link-to-dir").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("real").c_str(), dir.path("real/cycle").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("outside/o.mrv").c_str(), dir.path("real/link.mrv").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path("nowhere").c_str(), dir.path("real/dangling.mrv").c_str()), 0);
  EXPECT_EQ(walk(dir, "real"),
            (std::vector<std::string>{"/real/a.mrv", "/real/dangling.mrv ~", "/real/link.mrv"}));
  // A linked root is still walked: only links below it are not.
  ASSERT_EQ(::symlink(dir.path("real").c_str(), dir.path("root-link").c_str()), 0);
  EXPECT_EQ(walk(dir, "root-link").size(), 3u);
}

TEST(Files, WalkSkipsWhatItCannotReadAndGoesOn) {
  // Root ignores permission bits, so the locked directory would be read.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  testing_support::TempTree dir;
  dir.write("a/x.mrv", "x");
  dir.write("b/locked/y.mrv", "x");
  dir.write("c/z.mrv", "x");
  ::chmod(dir.path("b/locked").c_str(), 0);
  EXPECT_EQ(walk(dir), (std::vector<std::string>{"/a/x.mrv", "/c/z.mrv"}));
  ::chmod(dir.path("b/locked").c_str(), 0755);
}

TEST(Files, WalkStopsAtTheDepthLimit) {
  testing_support::TempTree dir;
  std::string at_limit;
  // With a limit of 2 this builds "d/d/", so "d/d/in.mrv" is found and "d/d/d/out.mrv", one level
  // deeper, is not.
  for (size_t i = 0; i < MAX_WALK_DEPTH; ++i) at_limit += "d/";
  dir.write(at_limit + "in.mrv", "x");
  dir.write(at_limit + "d/out.mrv", "x");
  const auto found = walk(dir);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].ends_with("/d/in.mrv"));
}

TEST(Files, WalkOfAMissingOrPlainRootIsEmpty) {
  testing_support::TempTree dir;
  const std::string file = dir.write("f.mrv", "x");
  EXPECT_TRUE(walk_files(dir.path("missing"), has_extension_mrv).empty());
  // A root that is a file yields nothing, even though its name passes the filter.
  EXPECT_TRUE(walk_files(file, has_extension_mrv).empty());
}

TEST(Files, WalkReportsModificationTimes) {
  testing_support::TempTree dir;
  const std::string file = dir.write("t.mrv", "x");
  const auto found = walk_files(dir.root(), has_extension_mrv);
  ASSERT_EQ(found.size(), 1u);
  const auto stat = stat_path(file);
  ASSERT_TRUE(stat);
  EXPECT_EQ(found[0].modified, stat->modified);
}

TEST(Files, StatFollowsLinks) {
  testing_support::TempTree dir;
  const std::string file = dir.write("f.txt", "12345");
  ASSERT_EQ(::symlink(file.c_str(), dir.path("link").c_str()), 0);
  const auto stat = stat_path(dir.path("link"));
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->kind, FileKind::File);
  EXPECT_EQ(stat->size, 5u);
  EXPECT_GT(stat->modified, UNIX_EPOCH);
  EXPECT_EQ(stat_path(dir.root())->kind, FileKind::Directory);
  EXPECT_FALSE(stat_path(dir.path("missing")));
  // An embedded NUL byte gives no stat.
  EXPECT_FALSE(stat_path(std::string("a\0b", 3)));
}

TEST(Files, ReadTextFile) {
  testing_support::TempTree dir;
  // A byte-order mark, a two-byte character and a CRLF line end must all come back byte for byte.
  const std::string text = "\xEF\xBB\xBF" "caf\xC3\xA9\r\nline\n";
  const std::string good = dir.write("good.mrv", text);
  auto read = read_text_file(good);
  ASSERT_TRUE(std::holds_alternative<TextFile>(read));
  EXPECT_EQ(std::get<TextFile>(read).text, text);
  EXPECT_EQ(std::get<TextFile>(read).modified, stat_path(good)->modified);

  struct Case {
    const char* name;
    std::string path;
    const char* want;
  };
  // Each message starts with the step that failed. A truncated sequence, an encoded surrogate and
  // an overlong form all give the same UTF-8 error.
  const Case cases[] = {
      {"invalid UTF-8", dir.write("bad.mrv", "a\xC3("), "utf-8: stream did not contain valid UTF-8"},
      {"surrogate", dir.write("surrogate.mrv", "\xED\xA0\x80"), "utf-8: stream did not contain valid UTF-8"},
      {"overlong", dir.write("overlong.mrv", "\xC0\xAF"), "utf-8: stream did not contain valid UTF-8"},
      {"missing", dir.path("missing.mrv"), "open: No such file or directory"},
      {"directory", dir.root(), "read: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto failed = read_text_file(c.path);
    ASSERT_TRUE(std::holds_alternative<OsError>(failed));
    EXPECT_EQ(os_error_message(std::get<OsError>(failed)), c.want);
  }
}

}  // namespace
}  // namespace marvolt::os
