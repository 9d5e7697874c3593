#include "server/core/cycle.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/file_url.h"
#include "server/multiplex/child_diagnostics.h"
#include "tests/server/core/editor_session.h"
#include "tests/server/core/temp_tree.h"

namespace marvolt::core {
namespace {

using testing_support::EditorSession;
using testing_support::status_text;
using testing_support::TempTree;

std::string uri_of(const std::string& path) { return *document_key(*os::path_to_file_url(path)); }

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

TEST(Cycle, SingleDocumentsArePublishedEach) {
  EditorSession session;
  session.editor_closes_input();
  OpenDocuments documents;
  set_document_text(documents, "untitled:b", "y = 2\n");
  set_document_text(documents, "untitled:a", "x = 1\n");
  ProjectState state;
  multiplex::Multiplexer mux;
  EXPECT_EQ(status_text(analyze_and_publish(*session.connection, state, documents, mux)), "ok");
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
  ProjectState state;
  multiplex::Multiplexer mux;
  multiplex::merge_child_diagnostics(mux.diagnostics, uri_of(c), {child_diagnostic("from the child")});
  EXPECT_EQ(status_text(analyze_and_publish(*session.connection, state, documents, mux)), "ok");
  EXPECT_EQ(session.finish(),
            "join ok\n" + published(uri_of(a)) + published(uri_of(c), "[" + child_json("from the child") + "]"));
}

TEST(Cycle, MalformedConfigIsReportedOnceAndDefaultsAreUsed) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const std::string broken = "{\"exclude\": [\"a\"";
  const auto config = tree.write("marvolt.json", broken);
  const auto a = tree.write("a.mrv", "x = 1\n");
  OpenDocuments documents;
  set_document_text(documents, uri_of(a), "x = 1\n");
  ProjectState state;
  multiplex::Multiplexer mux;
  multiplex::merge_child_diagnostics(mux.diagnostics, uri_of(a), {child_diagnostic("kept")});
  const auto reader_error =
      model::config_error_message(std::get<model::ConfigError>(model::deserialize_config(broken)));

  EditorSession first;
  first.editor_closes_input();
  EXPECT_EQ(status_text(analyze_and_publish(*first.connection, state, documents, mux)), "ok");
  const std::string show = R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"message":"marvolt: )"
                           R"(malformed marvolt.json at )" + config + " \u2014 using defaults\",\"type\":2}}\n";
  const std::string log = R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"marvolt: )"
                          R"(failed to parse marvolt.json at )" + config + ": " + reader_error + "\",\"type\":2}}\n";
  // The exclusion in the broken file does not apply: the defaults are used.
  EXPECT_EQ(first.finish(), "join ok\n" + show + log + published(uri_of(a), "[" + child_json("kept") + "]"));

  EditorSession second;
  second.editor_closes_input();
  EXPECT_EQ(status_text(analyze_and_publish(*second.connection, state, documents, mux)), "ok");
  EXPECT_EQ(second.finish(), "join ok\n" + published(uri_of(a), "[" + child_json("kept") + "]"));
}

TEST(Cycle, ExcludedOpenFileKeepsTheChildDiagnostics) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("marvolt.json", R"({"exclude": ["generated"]})");
  const auto excluded = tree.write("generated/g.mrv", "x = 1\n");
  OpenDocuments documents;
  set_document_text(documents, uri_of(excluded), "x = 1\n");
  ProjectState state;
  multiplex::Multiplexer mux;
  multiplex::merge_child_diagnostics(mux.diagnostics, uri_of(excluded), {child_diagnostic("child")});
  EditorSession session;
  session.editor_closes_input();
  EXPECT_EQ(status_text(analyze_and_publish(*session.connection, state, documents, mux)), "ok");
  EXPECT_EQ(session.finish(), "join ok\n" + published(uri_of(excluded), "[" + child_json("child") + "]"));
}

TEST(Cycle, ProjectModeFollowsTheConfiguration) {
  model::Config config;
  EXPECT_EQ(project_mode(config, 3), model::TypeCheckingMode::Strict);
  EXPECT_EQ(project_mode(config, 9), model::TypeCheckingMode::Standard);
  config.type_checking_mode = "off";
  EXPECT_EQ(project_mode(config, 3), model::TypeCheckingMode::Off);
  config.type_checking_mode = "Off";
  EXPECT_EQ(project_mode(config, 0), model::TypeCheckingMode::Standard);
  config.type_checking_mode = " strict";
  EXPECT_EQ(project_mode(config, 1), model::TypeCheckingMode::Standard);
}

TEST(Cycle, ClosedConnectionStopsTheCycle) {
  EditorSession session;
  session.editor_closes_input();
  EXPECT_EQ(status_text(session.connection->join()), "ok");
  OpenDocuments documents;
  set_document_text(documents, "untitled:a", "x = 1\n");
  set_document_text(documents, "untitled:b", "y = 1\n");
  ProjectState state;
  multiplex::Multiplexer mux;
  EXPECT_EQ(status_text(analyze_and_publish(*session.connection, state, documents, mux)),
            "sending on a disconnected channel");
}

}  // namespace
}  // namespace marvolt::core
