#include "server/core/event_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/editor_session.h"

namespace marvolt::core {
namespace {

using testing_support::EditorSession;
using testing_support::status_text;

lsp::Json parse(const std::string& text) { return std::get<lsp::Json>(lsp::parse_json(text)); }

std::string published(const std::string& uri) {
  return R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":")" + uri +
         "\"}}\n";
}

// The loop without a child, run over the editor's messages until their end.
std::string run(EditorSession& session, const std::string& want_status = "ok") {
  session.editor_closes_input();
  EXPECT_EQ(status_text(main_loop(*session.connection, multiplex::Multiplexer{}, analyser::TypeCheckingMode::Standard)), want_status);
  return session.finish();
}

TEST(EventLoop, DocumentNotifications) {
  EditorSession session;
  session.editor_sends(
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"untitled:a","languageId":"python","version":1,"text":"x = 1\n"}}})");
  // No changes: nothing happens at all.
  session.editor_sends(
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"untitled:a","version":2},"contentChanges":[]}})");
  session.editor_sends(
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"untitled:a","version":3},"contentChanges":[{"text":"x = 2\n"},{"text":"ignored"}]}})");
  // Closing a document that was never open still clears it and analyses the others.
  session.editor_sends(
      R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"untitled:never"}}})");
  session.editor_sends(R"({"jsonrpc":"2.0","method":"workspace/didChangeWatchedFiles","params":{"changes":[]}})");
  session.editor_sends(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}})");
  session.editor_sends(R"({"jsonrpc":"2.0","id":5,"result":null})");
  session.editor_sends(R"({"jsonrpc":"2.0","id":"marvolt-register-watch-mrv","result":null})");
  session.editor_sends(
      R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"untitled:a"}}})");
  EXPECT_EQ(run(session), "join ok\n" + published("untitled:a") + published("untitled:a") +
                              published("untitled:never") + published("untitled:a") + published("untitled:a"));
}

TEST(EventLoop, RequestsWithoutAChild) {
  EditorSession session;
  session.editor_sends(
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"untitled:a","languageId":"python","version":1,"text":"x = 1\n"}}})");
  session.editor_sends(
      R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{"textDocument":{"uri":"untitled:a"},"position":{"line":0,"character":0}}})");
  session.editor_sends(
      R"({"jsonrpc":"2.0","id":2,"method":"textDocument/references","params":{"textDocument":{"uri":"untitled:a"},"position":{"line":0,"character":0},"context":{"includeDeclaration":false}}})");
  session.editor_sends(
      R"({"jsonrpc":"2.0","id":3,"method":"textDocument/signatureHelp","params":{"textDocument":{"uri":"untitled:a"},"position":{"line":-1,"character":0}}})");
  session.editor_sends(
      R"({"jsonrpc":"2.0","id":4,"method":"textDocument/completion","params":{"textDocument":{"uri":"untitled:a"},"position":{"line":0,"character":0}}})");
  session.editor_sends(
      R"({"jsonrpc":"2.0","id":5,"method":"textDocument/documentSymbol","params":{"textDocument":{"uri":"untitled:zzz"}}})");
  session.editor_sends(R"({"jsonrpc":"2.0","id":6,"method":"marvolt/refreshSnapshot","params":42})");
  session.editor_sends(R"({"jsonrpc":"2.0","id":7,"method":"workspace/symbol","params":{"query":""}})");
  // An exit without shutdown ends the editor's input.
  session.editor_sends(R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_EQ(run(session), "join ok\n" + published("untitled:a") +
                              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":null}\n"
                              "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":null}\n"
                              "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":null}\n"
                              "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":[]}\n"
                              "{\"id\":5,\"jsonrpc\":\"2.0\",\"result\":null}\n"
                              "{\"id\":6,\"jsonrpc\":\"2.0\",\"result\":null}\n"
                              "{\"error\":{\"code\":-32601,\"message\":\"marvolt-lsp doesn't yet handle "
                              "'workspace/symbol'\"},\"id\":7,\"jsonrpc\":\"2.0\"}\n");
}

TEST(EventLoop, ShutdownAndExit) {
  EditorSession session;
  session.editor_sends(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})");
  session.editor_sends(R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_EQ(run(session), "join ok\n{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":null}\n");
}

TEST(EventLoop, RequestAfterShutdownIsFatal) {
  EditorSession session;
  session.editor_sends(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})");
  session.editor_sends(R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{}})");
  session.editor_closes_input();
  const auto status = main_loop(*session.connection, multiplex::Multiplexer{}, analyser::TypeCheckingMode::Standard);
  EXPECT_TRUE(status_text(status).starts_with("unexpected message during shutdown: ")) << status_text(status);
}

TEST(EventLoop, UnreadableParamsAreFatal) {
  struct Case {
    const char* name;
    const char* message;
    const char* want;
  };
  const Case cases[] = {
      {"didOpen without textDocument", R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{}})",
       "invalid params of textDocument/didOpen: missing field `textDocument`"},
      {"hover without position",
       R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{"textDocument":{"uri":"untitled:a"}}})",
       "invalid params of textDocument/hover: missing field `position`"},
      {"hover without params", R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover"})",
       "invalid params of textDocument/hover: missing params"},
      {"references without context",
       R"({"jsonrpc":"2.0","id":1,"method":"textDocument/references","params":{"textDocument":{"uri":"untitled:a"},"position":{"line":0,"character":0}}})",
       "invalid params of textDocument/references: missing field `context`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorSession session;
    session.editor_sends(c.message);
    session.editor_closes_input();
    EXPECT_EQ(status_text(main_loop(*session.connection, multiplex::Multiplexer{}, analyser::TypeCheckingMode::Standard)), c.want);
  }
}

TEST(EventLoop, ConfigurationSections) {
  EXPECT_EQ(config_request_sections(parse(R"([{"section":"python"},{"scopeUri":"x"},3,{"section":5},{"section":""}])")),
            (std::vector<std::string>{"python", "", "", "", ""}));
  EXPECT_TRUE(config_request_sections(parse(R"({"section":"python"})")).empty());
}

}  // namespace
}  // namespace marvolt::core
