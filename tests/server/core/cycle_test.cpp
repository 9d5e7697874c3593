#include "server/core/cycle.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/os/file_url.h"
#include "server/multiplex/child_diagnostics.h"
#include "tests/support/editor_session.h"
#include "tests/support/temp_tree.h"

namespace marvolt::core {
namespace {

using testing_support::EditorSession;
using testing_support::status_text;
using testing_support::TempTree;

std::string uri_of(const std::string& path) { return *workspace::document_key(*os::path_to_file_url(path)); }

std::string published(const std::string& uri, const std::string& diagnostics = "[]") {
  return R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":)" + diagnostics +
         R"(,"uri":")" + uri + "\"}}\n";
}

protocol::LspDiagnostic child_diagnostic(const std::string& message) {
  protocol::LspDiagnostic diagnostic;
  diagnostic.range = {{1, 0}, {1, 3}};
  diagnostic.severity = 1;
  diagnostic.source = "python";
  diagnostic.message = message;
  return diagnostic;
}

std::string child_json(const std::string& message) {
  return R"({"message":")" + message +
         R"(","range":{"end":{"character":3,"line":1},"start":{"character":0,"line":1}},"severity":1,"source":"python"})";
}

// A text whose function selects a column its schema lacks: one D0030 on line 6 (1-based). The
// function declares no return, so the returned selection is not compared with a schema.
constexpr const char* UNKNOWN_COLUMN_TEXT = R"py(class Orders(Schema):
    id: int


def pick(orders: SparkFrame[Orders]):
    return orders.select("idd")
)py";

// The codes and severities of each publishDiagnostics in a transcript, one line per notification:
// "{uri}: code/severity@line ...".
std::string published_codes(const std::string& transcript) {
  std::string out;
  size_t start = 0;
  while (start < transcript.size()) {
    const size_t end = transcript.find('\n', start);
    const auto line = transcript.substr(start, end - start);
    start = end + 1;
    auto parsed = lsp::parse_json(line);
    const auto* message = std::get_if<lsp::Json>(&parsed);
    if (!message || !message->contains("method") || (*message)["method"] != "textDocument/publishDiagnostics") continue;
    const auto& params = (*message)["params"];
    out += params["uri"].get<std::string>() + ":";
    for (const auto& diagnostic : params["diagnostics"]) {
      out += " " + diagnostic["code"].get<std::string>() + "/" + std::to_string(diagnostic["severity"].get<int>()) +
             "@" + std::to_string(diagnostic["range"]["start"]["line"].get<int>());
    }
    out += "\n";
  }
  return out;
}

// One cycle after those that sent `sent`: what it publishes, as published_codes.
std::string next_cycle(PublishedLists& sent, workspace::ProjectState& state, const OpenDocuments& documents,
                       multiplex::Multiplexer& mux,
                       analyser::TypeCheckingMode mode = analyser::TypeCheckingMode::Standard) {
  EditorSession session;
  session.editor_closes_input();
  EXPECT_EQ(status_text(analyze_and_publish(*session.connection, sent, state, documents, mux, mode)), "ok");
  return published_codes(session.finish());
}

std::string run_cycle(workspace::ProjectState& state, const OpenDocuments& documents,
                      multiplex::Multiplexer& mux,
                      analyser::TypeCheckingMode mode = analyser::TypeCheckingMode::Standard) {
  PublishedLists sent;
  return next_cycle(sent, state, documents, mux, mode);
}

TEST(Cycle, OwnDiagnosticsFollowTheConfiguration) {
  struct Case {
    const char* name;
    const char* config;  // nullptr: no marvolt.json
    uint8_t initialization_mode;
    const char* want;    // after the URI
  };
  const Case cases[] = {
      {"no configuration", nullptr, 2, ": unknownColumn/1@5"},
      {"mode off in the file wins", R"({"typeCheckingMode": "off"})", 3, ":"},
      {"initialisation mode off", nullptr, 0, ":"},
      {"mode Off with a capital is standard", R"({"typeCheckingMode": "Off"})", 0, ": unknownColumn/1@5"},
      {"rule off by name", R"({"rules": {"unknownColumn": "off"}})", 2, ":"},
      {"rule off by code", R"({"rules": {"D0030": "off"}})", 2, ":"},
      {"rule to warning", R"({"rules": {"unknownColumn": "warning"}})", 2, ": unknownColumn/2@5"},
      {"excluded path", R"({"exclude": ["orders"]})", 2, ":"},
      {"exclusion of another path", R"({"exclude": ["elsewhere/"]})", 2, ": unknownColumn/1@5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.write("pyproject.toml", "");
    if (c.config) tree.write("marvolt.json", c.config);
    const auto file = tree.write("orders.mrv", UNKNOWN_COLUMN_TEXT);
    OpenDocuments documents;
    set_document_text(documents, uri_of(file), UNKNOWN_COLUMN_TEXT);
    workspace::ProjectState state;
    multiplex::Multiplexer mux;
    EXPECT_EQ(run_cycle(state, documents, mux, static_cast<analyser::TypeCheckingMode>(c.initialization_mode)),
              uri_of(file) + c.want + "\n");
  }
}

TEST(Cycle, SingleDocumentsFollowTheInitialisationMode) {
  OpenDocuments documents;
  set_document_text(documents, "untitled:1", UNKNOWN_COLUMN_TEXT);
  workspace::ProjectState state;
  multiplex::Multiplexer mux;
  EXPECT_EQ(run_cycle(state, documents, mux), "untitled:1: unknownColumn/1@5\n");
  EXPECT_EQ(run_cycle(state, documents, mux, analyser::TypeCheckingMode::Off), "untitled:1:\n");
}

TEST(Cycle, PublishedRangesCountUtf16Units) {
  // The emoji is one code point for the analyser and two UTF-16 units for the editor.
  const std::string text =
      "class Orders(Schema):\n    id: int\n\n\ndef pick(orders: SparkFrame[Orders]) -> SparkFrame[Orders]:\n"
      "    x = \"\xF0\x9F\x98\x80\"; return orders.select(\"idd\")\n";
  OpenDocuments documents;
  set_document_text(documents, "untitled:1", text);
  workspace::ProjectState state;
  PublishedLists sent;
  multiplex::Multiplexer mux;
  EditorSession session;
  session.editor_closes_input();
  EXPECT_EQ(status_text(
                analyze_and_publish(*session.connection, sent, state, documents, mux, analyser::TypeCheckingMode::Standard)),
            "ok");
  const auto transcript = session.finish();
  EXPECT_NE(transcript.find(R"("range":{"end":{"character":40,"line":5},"start":{"character":35,"line":5}})"),
            std::string::npos)
      << transcript;
}

TEST(Cycle, OwnDiagnosticsComeBeforeTheChilds) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto file = tree.write("orders.mrv", UNKNOWN_COLUMN_TEXT);
  OpenDocuments documents;
  set_document_text(documents, uri_of(file), UNKNOWN_COLUMN_TEXT);
  workspace::ProjectState state;
  multiplex::Multiplexer mux;
  auto child = child_diagnostic("child");
  child.code = std::string("reportSomething");
  multiplex::merge_child_diagnostics(mux.diagnostics, uri_of(file), {child});
  EXPECT_EQ(run_cycle(state, documents, mux), uri_of(file) + ": unknownColumn/1@5 reportSomething/1@1\n");
}

TEST(Cycle, SingleDocumentsArePublishedEach) {
  EditorSession session;
  session.editor_closes_input();
  OpenDocuments documents;
  set_document_text(documents, "untitled:b", "y = 2\n");
  set_document_text(documents, "untitled:a", "x = 1\n");
  workspace::ProjectState state;
  PublishedLists sent;
  multiplex::Multiplexer mux;
  EXPECT_EQ(status_text(
                analyze_and_publish(*session.connection, sent, state, documents, mux, analyser::TypeCheckingMode::Standard)),
            "ok");
  EXPECT_FALSE(state.cache);
  EXPECT_EQ(session.finish(), "join ok\n" + published("untitled:a") + published("untitled:b"));
}

TEST(Cycle, ProjectPublishesItsOpenFilesInPathOrder) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto a = tree.write("a.mrv", "x = 1\n");
  tree.write("b.mrv", "y = 2\n");
  const auto c = tree.write("sub/c.mrv", "z = 3\n");
  EditorSession session;
  session.editor_closes_input();
  OpenDocuments documents;
  set_document_text(documents, uri_of(c), "z = 3\n");
  set_document_text(documents, uri_of(a), "x = 1\n");
  set_document_text(documents, "untitled:1", "w = 4\n");
  workspace::ProjectState state;
  PublishedLists sent;
  multiplex::Multiplexer mux;
  multiplex::merge_child_diagnostics(mux.diagnostics, uri_of(c), {child_diagnostic("from the child")});
  EXPECT_EQ(status_text(
                analyze_and_publish(*session.connection, sent, state, documents, mux, analyser::TypeCheckingMode::Standard)),
            "ok");
  EXPECT_EQ(session.finish(),
            "join ok\n" + published(uri_of(a)) + published(uri_of(c), "[" + child_json("from the child") + "]"));

  // Nothing changed: the next cycle sends nothing.
  EditorSession again;
  again.editor_closes_input();
  EXPECT_EQ(status_text(
                analyze_and_publish(*again.connection, sent, state, documents, mux, analyser::TypeCheckingMode::Standard)),
            "ok");
  EXPECT_EQ(again.finish(), "join ok\n");
}

// Only a list that changed is sent: the document edited, and a document whose import changed what
// it sees; a document the editor opened again is sent its list even when nothing changed.
TEST(Cycle, OnlyChangedListsAreSent) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const std::string schemas_text = "class Orders(Schema):\n    id: int\n";
  const auto schemas = tree.write("schemas.mrv", schemas_text);
  const std::string job_text =
      "from schemas import Orders\n\ndef pick(orders: SparkFrame[Orders]):\n    return orders.select(\"idd\")\n";
  const auto job = tree.write("job.mrv", job_text);
  const auto other = tree.write("other.mrv", "x = 1\n");
  OpenDocuments documents;
  set_document_text(documents, uri_of(schemas), schemas_text);
  set_document_text(documents, uri_of(job), job_text);
  set_document_text(documents, uri_of(other), "x = 1\n");
  workspace::ProjectState state;
  PublishedLists sent;
  multiplex::Multiplexer mux;
  const auto cycle = [&] { return next_cycle(sent, state, documents, mux); };
  EXPECT_EQ(cycle(), uri_of(job) + ": unknownColumn/1@3\n" + uri_of(other) + ":\n" + uri_of(schemas) + ":\n");
  // The open schema file gains the column: the job's list changes, nothing else is sent.
  set_document_text(documents, uri_of(schemas), schemas_text + "    idd: int\n");
  EXPECT_EQ(cycle(), uri_of(job) + ":\n");
  // An edit that leaves every list as it was sends nothing.
  set_document_text(documents, uri_of(other), "x = 2\n");
  EXPECT_EQ(cycle(), "");
  // Opened again without a change: its list is sent again.
  sent.by_uri.erase(uri_of(other));
  EXPECT_EQ(cycle(), uri_of(other) + ":\n");
}

// Without a project each document is checked alone, and again only when its text changed.
TEST(Cycle, SingleDocumentsAreSentWhenTheyChange) {
  OpenDocuments documents;
  set_document_text(documents, "untitled:a", UNKNOWN_COLUMN_TEXT);
  set_document_text(documents, "untitled:b", "x = 1\n");
  workspace::ProjectState state;
  PublishedLists sent;
  multiplex::Multiplexer mux;
  const auto cycle = [&](analyser::TypeCheckingMode mode) { return next_cycle(sent, state, documents, mux, mode); };
  EXPECT_EQ(cycle(analyser::TypeCheckingMode::Standard), "untitled:a: unknownColumn/1@5\nuntitled:b:\n");
  set_document_text(documents, "untitled:b", "y = 1\n");
  EXPECT_EQ(cycle(analyser::TypeCheckingMode::Standard), "");
  set_document_text(documents, "untitled:b", UNKNOWN_COLUMN_TEXT);
  EXPECT_EQ(cycle(analyser::TypeCheckingMode::Standard), "untitled:b: unknownColumn/1@5\n");
  EXPECT_EQ(cycle(analyser::TypeCheckingMode::Off), "untitled:a:\nuntitled:b:\n");
}

// Once no open document lies in the project, the analysis lets go of the cached project (its
// texts); the analyser drops what it kept of the closed documents itself.
TEST(Cycle, ClosingAProjectsDocumentsLetsGoOfWhatWasKept) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto file = tree.write("orders.mrv", UNKNOWN_COLUMN_TEXT);
  OpenDocuments documents;
  set_document_text(documents, uri_of(file), UNKNOWN_COLUMN_TEXT);
  workspace::ProjectState state;
  multiplex::Multiplexer mux;
  EXPECT_EQ(run_cycle(state, documents, mux), uri_of(file) + ": unknownColumn/1@5\n");
  ASSERT_TRUE(state.cache);

  remove_document(documents, uri_of(file));
  set_document_text(documents, "untitled:1", "x = 1\n");
  EXPECT_EQ(run_cycle(state, documents, mux), "untitled:1:\n");
  EXPECT_FALSE(state.cache);
}

TEST(Cycle, MalformedConfigIsReportedOnceAndDefaultsAreUsed) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const std::string broken = "{\"exclude\": [\"a\"";
  const auto config = tree.write("marvolt.json", broken);
  const auto a = tree.write("a.mrv", "x = 1\n");
  OpenDocuments documents;
  set_document_text(documents, uri_of(a), "x = 1\n");
  workspace::ProjectState state;
  PublishedLists sent;
  multiplex::Multiplexer mux;
  multiplex::merge_child_diagnostics(mux.diagnostics, uri_of(a), {child_diagnostic("kept")});
  const auto reader_error =
      model::config_error_message(model::deserialize_config(broken).error());

  EditorSession first;
  first.editor_closes_input();
  EXPECT_EQ(
      status_text(analyze_and_publish(*first.connection, sent, state, documents, mux, analyser::TypeCheckingMode::Standard)),
      "ok");
  const std::string show = R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"message":"marvolt: )"
                           R"(malformed marvolt.json at )" + config + " \u2014 using defaults\",\"type\":2}}\n";
  const std::string log = R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"marvolt: )"
                          R"(failed to parse marvolt.json at )" + config + ": " + reader_error + "\",\"type\":2}}\n";
  // The exclusion in the broken file does not apply: the defaults are used.
  EXPECT_EQ(first.finish(), "join ok\n" + show + log + published(uri_of(a), "[" + child_json("kept") + "]"));

  // A new memory of publications, so the second cycle's list is seen going out.
  PublishedLists sent_again;
  EditorSession second;
  second.editor_closes_input();
  EXPECT_EQ(
      status_text(analyze_and_publish(*second.connection, sent_again, state, documents, mux, analyser::TypeCheckingMode::Standard)),
      "ok");
  EXPECT_EQ(second.finish(), "join ok\n" + published(uri_of(a), "[" + child_json("kept") + "]"));
}

TEST(Cycle, ExcludedOpenFileKeepsTheChildDiagnostics) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("marvolt.json", R"({"exclude": ["generated"]})");
  const auto excluded = tree.write("generated/g.mrv", "x = 1\n");
  OpenDocuments documents;
  set_document_text(documents, uri_of(excluded), "x = 1\n");
  workspace::ProjectState state;
  PublishedLists sent;
  multiplex::Multiplexer mux;
  multiplex::merge_child_diagnostics(mux.diagnostics, uri_of(excluded), {child_diagnostic("child")});
  EditorSession session;
  session.editor_closes_input();
  EXPECT_EQ(status_text(
                analyze_and_publish(*session.connection, sent, state, documents, mux, analyser::TypeCheckingMode::Standard)),
            "ok");
  EXPECT_EQ(session.finish(), "join ok\n" + published(uri_of(excluded), "[" + child_json("child") + "]"));
}

// A document that stays open while the analysis stops reading it is shown none of the server's
// findings (the child's stay), and its list comes back in full once it is read again.
TEST(Cycle, DocumentsNoLongerAnalysedLoseTheServersFindings) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto file = tree.write("a+b.mrv", UNKNOWN_COLUMN_TEXT);
  const std::string loser = uri_of(tree.root()) + "/a%2Bb.mrv";  // sorts before the plain spelling
  struct Case {
    const char* name;
    std::string first;   // open alone first, with a finding of its own and the child's
    std::string second;  // opened beside it: from then on the analysis reads this one only
  };
  const Case cases[] = {
      {"an unsaved buffer beside a file of a project", "untitled:1", uri_of(file)},
      {"a spelling of a path that another spelling of it supersedes", loser, uri_of(file)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenDocuments documents;
    workspace::ProjectState state;
    PublishedLists sent;
    multiplex::Multiplexer mux;
    const auto cycle = [&] { return next_cycle(sent, state, documents, mux); };
    set_document_text(documents, c.first, UNKNOWN_COLUMN_TEXT);
    auto child = child_diagnostic("child");
    child.code = std::string("fromChild");
    multiplex::merge_child_diagnostics(mux.diagnostics, c.first, {child});
    EXPECT_EQ(cycle(), c.first + ": unknownColumn/1@5 fromChild/1@1\n");
    set_document_text(documents, c.second, UNKNOWN_COLUMN_TEXT);
    EXPECT_EQ(cycle(), c.second + ": unknownColumn/1@5\n" + c.first + ": fromChild/1@1\n");
    // Nothing changed: nothing is sent again.
    EXPECT_EQ(cycle(), "");
    // The other one closes: the first is read again, its list as before.
    remove_document(documents, c.second);
    multiplex::forget_document_diagnostics(mux.diagnostics, c.second);
    EXPECT_EQ(cycle(), c.first + ": unknownColumn/1@5 fromChild/1@1\n");
  }
}

TEST(Cycle, ClosedConnectionStopsTheCycle) {
  EditorSession session;
  session.editor_closes_input();
  EXPECT_EQ(status_text(session.connection->join()), "ok");
  OpenDocuments documents;
  set_document_text(documents, "untitled:a", "x = 1\n");
  set_document_text(documents, "untitled:b", "y = 1\n");
  workspace::ProjectState state;
  PublishedLists sent;
  multiplex::Multiplexer mux;
  EXPECT_EQ(status_text(
                analyze_and_publish(*session.connection, sent, state, documents, mux, analyser::TypeCheckingMode::Standard)),
            "sending on a disconnected channel");
}

// After a stop signal nobody reads the lists: a check that it finds under way, or to come,
// publishes nothing, and that is no error.
TEST(Cycle, AStopSignalLeavesTheCheckUnpublished) {
  struct Case {
    const char* name;
    bool interrupted;
    std::string want;
  };
  const Case cases[] = {
      {"no stop", false, "join ok\n" + published("untitled:a")},
      {"a stop signal", true, "join ok\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorSession session;
    session.editor_closes_input();
    if (c.interrupted) session.inbox->interrupt(SIGTERM);
    OpenDocuments documents;
    set_document_text(documents, "untitled:a", "x = 1\n");
    workspace::ProjectState state;
    PublishedLists sent;
    multiplex::Multiplexer mux;
    EXPECT_EQ(status_text(analyze_and_publish(*session.connection, sent, state, documents, mux,
                                              analyser::TypeCheckingMode::Standard)),
              "ok");
    EXPECT_EQ(session.finish(), c.want);
  }
}

}  // namespace
}  // namespace marvolt::core
