#include "server/core/publish.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/diagnostic_conversion.h"
#include "tests/support/editor_session.h"

namespace marvolt::core {
namespace {

using testing_support::EditorSession;
using testing_support::status_text;

protocol::LspDiagnostic diagnostic(std::string message) {
  protocol::LspDiagnostic made;
  made.range = {{1, 2}, {1, 4}};
  made.severity = 1;
  made.code = std::string("unknownColumn");
  made.source = "marvolt";
  made.message = std::move(message);
  made.data = nlohmann::json{{"suggestion", "\xC3\xA9"}};
  return made;
}

// The line the editor reads for a publication, written from the parameters as one JSON value.
std::string wire(std::string_view uri, const std::vector<protocol::LspDiagnostic>& list) {
  return lsp::render_message(lsp::Notification{"textDocument/publishDiagnostics", publish_diagnostics_params(uri, list)}) +
         "\n";
}

// A list goes out as the parameters would be written as one value; the same list again is left
// out, a changed one goes out; after a clear the same list goes out again.
TEST(Publish, SendsWhatChangedAsTheParametersWouldBeWritten) {
  EditorSession session;
  PublishedLists published;
  const std::vector<protocol::LspDiagnostic> first = {diagnostic("a"), diagnostic("b \xC3\xA9")};
  const std::vector<protocol::LspDiagnostic> second = {diagnostic("a")};
  auto& editor = *session.connection;
  EXPECT_EQ(status_text(publish_diagnostics(editor, published, "file:///a.mrv", first)), "ok");
  EXPECT_EQ(status_text(publish_diagnostics(editor, published, "file:///a.mrv", first)), "ok");
  EXPECT_EQ(status_text(publish_diagnostics(editor, published, "file:///b.mrv", first)), "ok");
  EXPECT_EQ(status_text(publish_diagnostics(editor, published, "file:///a.mrv", second)), "ok");
  EXPECT_EQ(status_text(publish_cleared(editor, published, "file:///a.mrv")), "ok");
  EXPECT_EQ(status_text(publish_diagnostics(editor, published, "file:///a.mrv", second)), "ok");
  EXPECT_EQ(status_text(publish_diagnostics(editor, published, "file:///b.mrv", {})), "ok");
  session.editor_closes_input();
  EXPECT_EQ(session.finish(), "join ok\n" + wire("file:///a.mrv", first) + wire("file:///b.mrv", first) +
                                  wire("file:///a.mrv", second) + wire("file:///a.mrv", {}) +
                                  wire("file:///a.mrv", second) + wire("file:///b.mrv", {}));
  ASSERT_TRUE(published.by_uri.contains("file:///b.mrv"));
  EXPECT_EQ(*published.by_uri.at("file:///b.mrv"), "[]");
}

}  // namespace
}  // namespace marvolt::core
