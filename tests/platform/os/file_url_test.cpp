/*
 * Exercises the conversions between file URLs and absolute paths, plus two URI helpers. uri_key
 * checks for a valid scheme and lowercases it. normalize_uri rewrites escapes so that different
 * spellings of one URI compare equal.
 */
#include "platform/os/file_url.h"

#include <gtest/gtest.h>

namespace marvolt::os {
namespace {

TEST(FileUrl, UrlToPath) {
  struct Case {
    const char* url;
    std::optional<std::string> want;
  };
  // The scheme is matched in any case. The authority may be empty or localhost in any case; other
  // hosts or user info are refused. Query and fragment are dropped. Dot segments are resolved even
  // when escaped, and ".." never climbs above the root. %2F becomes a real slash, malformed
  // escapes stay literal, and %00 is refused.
  const Case cases[] = {
      {"file:///home/u/p/a.mrv", "/home/u/p/a.mrv"},
      {"file:///home/u/my%20proj/a.mrv", "/home/u/my proj/a.mrv"},
      {"file:///caf%C3%A9/x%2Fy", "/caf\xC3\xA9/x/y"},
      {"file:///%E9", "/\xE9"},
      {"FILE:///A/B", "/A/B"},
      {"file://localhost/etc/hosts", "/etc/hosts"},
      {"file://LocalHost/etc", "/etc"},
      {"file:/etc/hosts", "/etc/hosts"},
      {"file:///", "/"},
      {"file://localhost", "/"},
      {"file:///a/b?query#frag", "/a/b"},
      {"file:///a/./b/../c", "/a/c"},
      {"file:///a/%2e%2E/b", "/b"},
      {"file:///../../x", "/x"},
      {"file:///a/b/..", "/a/"},
      {"file:///a/b/", "/a/b/"},
      {"file:///100%25/%zz/%4", "/100%/%zz/%4"},
      {"file:///a%00b", std::nullopt},
      {"file://server/share/a.mrv", std::nullopt},
      {"file://user@localhost/a", std::nullopt},
      {"file:relative/a.mrv", std::nullopt},
      {"untitled:Untitled-1", std::nullopt},
      {"https://example.com/a.mrv", std::nullopt},
      {"/home/u/a.mrv", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(file_url_to_path(c.url), c.want);
  }
}

TEST(FileUrl, PathToUrl) {
  struct Case {
    const char* path;
    std::optional<std::string> want;
  };
  // Space, '%', '#' and '?' are escaped. Letters, digits, -_.~, sub-delimiters, ':' and '@' are
  // kept, and non-ASCII bytes become uppercase %XX.
  const Case cases[] = {
      {"/home/u/p/a.mrv", "file:///home/u/p/a.mrv"},
      {"/my proj/100%/a#b?c.mrv", "file:///my%20proj/100%25/a%23b%3Fc.mrv"},
      {"/caf\xC3\xA9", "file:///caf%C3%A9"},
      {"/a-b_c.d~e/!$&'()*+,;=:@", "file:///a-b_c.d~e/!$&'()*+,;=:@"},
      {"/", "file:///"},
      {"relative/a.mrv", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_to_file_url(c.path), c.want);
  }
}

TEST(FileUrl, RoundTrip) {
  // Covers bytes that are not UTF-8, a tab, and a literal "%41", which must come back as itself
  // and not as 'A'.
  for (const char* path : {"/a/b c/d.mrv", "/x/%41/\xFF\xFE", "/tab\there", "/q?#[]{}"}) {
    SCOPED_TRACE(path);
    const auto url = path_to_file_url(path);
    ASSERT_TRUE(url);
    EXPECT_EQ(file_url_to_path(*url), path);
  }
}

TEST(FileUrl, UriKeys) {
  struct Case {
    const char* uri;
    std::optional<std::string> want;
  };
  // A scheme must start with a letter and may contain '+', '.' and '-'. Only the scheme is
  // lowercased, and the rest of the URI is kept, escapes included.
  const Case cases[] = {
      {"file:///a/b.mrv", "file:///a/b.mrv"},
      {"FILE:///A/B.mrv", "file:///A/B.mrv"},
      {"untitled:Untitled-1", "untitled:Untitled-1"},
      {"vscode-notebook-cell:/x.ipynb#W0sZmlsZQ%3D%3D", "vscode-notebook-cell:/x.ipynb#W0sZmlsZQ%3D%3D"},
      {"a+b.c-d:x", "a+b.c-d:x"},
      {"no scheme", std::nullopt},
      {"1abc:x", std::nullopt},
      {":x", std::nullopt},
      {"/home/a.mrv", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(uri_key(c.uri), c.want);
  }
}

TEST(FileUrl, NormalizedUris) {
  struct Case {
    const char* name;
    const char* uri;
    std::optional<std::string> want;
  };
  // In the path, query and fragment, escapes of letters, digits, "-._~", '+', ':' and '@' are
  // decoded. Escapes of '/', '?', '#' and '%' stay escaped, and other escapes are uppercased. Raw
  // spaces and non-ASCII bytes are escaped. In the authority, escaped ':' and '@' stay escaped.
  const Case cases[] = {
      {"plain file url unchanged", "file:///home/a/jobs.mrv", "file:///home/a/jobs.mrv"},
      {"escaped plus decoded", "file:///home/a/jobs%2Betl/x.mrv", "file:///home/a/jobs+etl/x.mrv"},
      {"raw plus kept", "file:///home/a/jobs+etl/x.mrv", "file:///home/a/jobs+etl/x.mrv"},
      {"escaped tilde in either case", "file:///home/%7eme/%7Eyou", "file:///home/~me/~you"},
      {"letters and digits decoded", "file:///%61%62%31", "file:///ab1"},
      {"escapes of other bytes in upper case", "file:///caf%c3%a9", "file:///caf%C3%A9"},
      {"raw non-ascii escaped", "file:///caf\xC3\xA9", "file:///caf%C3%A9"},
      {"raw space escaped", "file:///a b", "file:///a%20b"},
      {"colon and at sign decoded in the path", "file:///c%3a/x%40y", "file:///c:/x@y"},
      {"colon and at sign stay escaped in the authority", "file://u%40h%3a1/x", "file://u%40h%3A1/x"},
      {"slash, question mark and hash keep their escapes", "file:///a%2fb%3Fc%23d", "file:///a%2Fb%3Fc%23d"},
      {"escaped percent stays escaped", "file:///100%25", "file:///100%25"},
      {"malformed escape kept as written", "file:///a%zz%4", "file:///a%zz%4"},
      {"scheme lowercased", "FILE:///A", "file:///A"},
      {"query and fragment alike", "untitled:x?a%2Bb#c%7e", "untitled:x?a+b#c~"},
      {"no scheme", "/home/a.mrv", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_uri(c.uri), c.want);
  }
  // Our own file URLs and the child's spelling of the same file meet.
  EXPECT_EQ(normalize_uri(*path_to_file_url("/home/a/jobs+etl/caf\xC3\xA9 x.mrv")),
            normalize_uri("file:///home/a/jobs%2Betl/caf%C3%A9%20x.mrv"));
}

}  // namespace
}  // namespace marvolt::os
