/*
 * Tests that an open document can be found by any spelling of its URI that names the same file,
 * and that closing documents removes their spellings from the lookup. open_document_key answers
 * with the key the document was stored under, not with the spelling it was asked for.
 */
#include "server/workspace/open_documents.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace marvolt::workspace {
namespace {

// Copies the found key into an owned string, so results compare directly with expected values;
// nullopt means no open document matches.
std::optional<std::string> key_for(const OpenDocuments& documents, std::string_view uri) {
  const auto key = open_document_key(documents, uri);
  if (!key) return std::nullopt;
  return std::string(*key);
}

TEST(OpenDocuments, OtherSpellingsFindTheEditorsKey) {
  OpenDocuments documents;
  set_document_text(documents, *document_key("file:///p/jobs+etl/a.mrv"), "x = 1\n");
  struct Case {
    const char* name;
    const char* uri;
    std::optional<std::string> want;
  };
  // Escapes are decoded and the scheme's case is ignored before matching, but an escaped slash
  // does not match a real separator, and a bare relative path is no URI at all.
  const Case cases[] = {
      {"as the editor spelt it", "file:///p/jobs+etl/a.mrv", "file:///p/jobs+etl/a.mrv"},
      {"the child's escaped plus", "file:///p/jobs%2Betl/a.mrv", "file:///p/jobs+etl/a.mrv"},
      {"lower-case escape and scheme", "FILE:///p/jobs%2betl/%61.mrv", "file:///p/jobs+etl/a.mrv"},
      {"another file", "file:///p/jobs+etl/b.mrv", std::nullopt},
      {"an escaped slash is another path", "file:///p/jobs+etl%2Fa.mrv", std::nullopt},
      {"not a uri", "jobs+etl/a.mrv", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key_for(documents, c.uri), c.want);
  }
}

TEST(OpenDocuments, ClosingForgetsTheSpellings) {
  OpenDocuments documents;
  set_document_text(documents, "file:///p/a%2Bb.mrv", "1");
  set_document_text(documents, "file:///p/a+b.mrv", "2");
  // With both spellings open, the lookup answers with the key that was opened second.
  EXPECT_EQ(key_for(documents, "file:///p/a%2bb.mrv"), "file:///p/a+b.mrv");
  // The other spelling, still open, is found again.
  remove_document(documents, "file:///p/a+b.mrv");
  EXPECT_EQ(key_for(documents, "file:///p/a+b.mrv"), "file:///p/a%2Bb.mrv");
  remove_document(documents, "file:///p/a%2Bb.mrv");
  EXPECT_EQ(key_for(documents, "file:///p/a+b.mrv"), std::nullopt);
  // Once both are closed, the index by normalised URI holds no leftover entries.
  EXPECT_TRUE(documents.keys_by_normal_uri.empty());
}

}  // namespace
}  // namespace marvolt::workspace
