#include "server/multiplex/documents.h"

#include <gtest/gtest.h>

#include "server/multiplex/shadow_text.h"
#include "tests/support/fake_child.h"

namespace marvolt::multiplex {
namespace documents_test {
namespace {

using namespace testing;
using lsp::Json;

const std::string STUB_PREFIX = "\n" + std::string(TYPING_STUB);

// Line n (from 0) of a text, lines cut at "\n".
std::string line_of(const std::string& text, size_t n) {
  // Skips past n newlines, then cuts up to the next newline or to the end of the text.
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(DocumentSync, NotificationsCarryTheShadowText) {
  EXPECT_EQ(lsp::dump_json(did_open_message("file:///p/a.mrv", "python", 1, "x = 1\n")),
            R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
            R"({"languageId":"python","text":)" +
                Json(STUB_PREFIX + "x = 1").dump() + R"(,"uri":"file:///p/a.mrv","version":1}}})");
  // An empty text still gets the full stub prefix, and a negative version is passed through
  // unchanged.
  EXPECT_EQ(lsp::dump_json(did_change_message("file:///p/a.mrv", -3, "")),
            R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"contentChanges":[{"text":)" +
                Json(STUB_PREFIX).dump() + R"(}],"textDocument":{"uri":"file:///p/a.mrv","version":-3}}})");
  EXPECT_EQ(lsp::dump_json(did_close_message("file:///p/a.mrv")),
            R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///p/a.mrv"}}})");
}

TEST(DocumentSync, ChildSeesEveryDocumentLineTwentyOneLower) {
  auto inbox = new_inbox();
  // Each message is read before the next is sent: a change sent while the open still waits
  // would fold into it.
  auto mux = with_fake_child({"read", "echo", "read", "echo", "read", "echo"}, inbox);
  forward_did_open(mux, "file:///p/a.mrv", "python", 1, "import os\nx = 1\nfrom __future__ import annotations\n");
  received_by_child(*inbox);
  forward_did_change(mux, "file:///p/a.mrv", 2, "y = 2\r\n");
  received_by_child(*inbox);
  forward_did_close(mux, "file:///p/a.mrv");
  const Json received = received_by_child(*inbox);
  ASSERT_EQ(received.size(), 3u);

  const Json& open = received[0]["params"]["textDocument"];
  EXPECT_EQ(open["version"], 1);
  EXPECT_EQ(open["languageId"], "python");
  const auto opened_text = open["text"].get<std::string>();
  EXPECT_EQ(line_of(opened_text, 0), "from __future__ import annotations");
  EXPECT_EQ(line_of(opened_text, 21), "import os");
  EXPECT_EQ(line_of(opened_text, 22), "x = 1");
  EXPECT_EQ(line_of(opened_text, 23), "");

  const Json& change = received[1]["params"];
  EXPECT_EQ(change["textDocument"], Json({{"uri", "file:///p/a.mrv"}, {"version", 2}}));
  ASSERT_EQ(change["contentChanges"].size(), 1u);
  // The trailing "\r\n" of the change does not reach the child.
  EXPECT_EQ(change["contentChanges"][0], Json({{"text", STUB_PREFIX + "y = 2"}}));

  EXPECT_EQ(received[2], did_close_message("file:///p/a.mrv"));
  EXPECT_TRUE(mux.child);
}

// With no child, all three forwards do nothing, and no request id is used up.
TEST(DocumentSync, NothingIsSentWithoutAChild) {
  Multiplexer mux;
  forward_did_open(mux, "file:///a.mrv", "python", 1, "x");
  forward_did_change(mux, "file:///a.mrv", 2, "y");
  forward_did_close(mux, "file:///a.mrv");
  EXPECT_FALSE(mux.child);
  EXPECT_EQ(mux.request_counter, 0u);
}

// The child has already exited, so the open is the first write and the one that records the
// failure. After that, the change is dropped and queue_for_child refuses.
TEST(DocumentSync, NothingIsSentOnceTheWriterFailed) {
  auto inbox = new_inbox();
  auto mux = with_fake_child({"exit:0"}, inbox);
  EXPECT_TRUE(child_lane_closes(*inbox));
  ASSERT_EQ(os::wait_process(mux.child->process), os::OsResult<int>(0));
  forward_did_open(mux, "file:///a.mrv", "python", 1, "x");
  ASSERT_EQ(writer_failure(*mux.child), InputFailure::WriteFailed);
  forward_did_change(mux, "file:///a.mrv", 2, "y");
  EXPECT_FALSE(queue_for_child(*mux.child, did_close_message("file:///a.mrv")));
}

// A document the child was told is closed stays recorded so, under every spelling of its URI,
// until it is opened again; without a child nothing is told, so nothing is recorded.
TEST(DocumentSync, DocumentsClosedAtTheChildAreRecordedUntilOpenedAgain) {
  auto inbox = new_inbox();
  auto mux = with_fake_child({"serve"}, inbox);
  forward_did_open(mux, "file:///p/a+b.mrv", "python", 1, "x = 1\n");
  EXPECT_FALSE(closed_at_child(mux, "file:///p/a+b.mrv"));
  forward_did_close(mux, "file:///p/a+b.mrv");
  // The plus sign, its upper- and lower-case percent encodings, and an upper-case scheme all match
  // the recorded document, so URIs are compared in a normalised form.
  for (const char* spelling : {"file:///p/a+b.mrv", "file:///p/a%2Bb.mrv", "FILE:///p/a%2bb.mrv"}) {
    EXPECT_TRUE(closed_at_child(mux, spelling)) << spelling;
  }
  EXPECT_FALSE(closed_at_child(mux, "file:///p/other.mrv"));
  EXPECT_FALSE(closed_at_child(mux, "not a uri"));
  // Reopening under a different spelling still clears the record.
  forward_did_open(mux, "file:///p/a%2Bb.mrv", "python", 2, "x = 1\n");
  EXPECT_FALSE(closed_at_child(mux, "file:///p/a+b.mrv"));

  Multiplexer alone;
  forward_did_open(alone, "file:///p/a.mrv", "python", 1, "x");
  forward_did_close(alone, "file:///p/a.mrv");
  EXPECT_FALSE(closed_at_child(alone, "file:///p/a.mrv"));
}

}  // namespace
}  // namespace documents_test
}  // namespace marvolt::multiplex
