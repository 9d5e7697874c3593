#include "server/core/event_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  // The change and the close of the never-opened document leave untitled:a's list as it was
  // sent, so it is not sent again; every close sends its clearing list.
  EXPECT_EQ(run(session), "join ok\n" + published("untitled:a") + published("untitled:never") + published("untitled:a"));
}

std::string did_open(const std::string& uri, const std::string& text) {
  return lsp::Json{{"jsonrpc", "2.0"},
                   {"method", "textDocument/didOpen"},
                   {"params", {{"textDocument", {{"uri", uri}, {"languageId", "python"}, {"version", 1}, {"text", text}}}}}}
      .dump();
}

std::string did_change(const std::string& uri, const std::string& text) {
  return lsp::Json{{"jsonrpc", "2.0"},
                   {"method", "textDocument/didChange"},
                   {"params",
                    {{"textDocument", {{"uri", uri}, {"version", 2}}},
                     {"contentChanges", lsp::Json::array({{{"text", text}}})}}}}
      .dump();
}

std::string did_close(const std::string& uri) {
  return lsp::Json{{"jsonrpc", "2.0"}, {"method", "textDocument/didClose"}, {"params", {{"textDocument", {{"uri", uri}}}}}}
      .dump();
}

// The URIs of the publications in a transcript, in order, with the number of diagnostics each.
std::vector<std::string> publications(const std::string& transcript) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < transcript.size()) {
    const size_t end = transcript.find('\n', start);
    auto parsed = lsp::parse_json(transcript.substr(start, end - start));
    start = end + 1;
    const auto* message = std::get_if<lsp::Json>(&parsed);
    if (!message || message->value("method", "") != "textDocument/publishDiagnostics") continue;
    const auto& params = (*message)["params"];
    out.push_back(params["uri"].get<std::string>() + " " + std::to_string(params["diagnostics"].size()));
  }
  return out;
}

// A function selecting a column its schema lacks: one diagnostic.
constexpr const char* UNKNOWN_COLUMN_TEXT =
    "class Orders(Schema):\n    id: int\n\n\ndef pick(orders: SparkFrame[Orders]):\n    return orders.select(\"idd\")\n";

TEST(EventLoop, OnlyChangedListsAreSentAgain) {
  EditorSession session;
  // Opened one after another: each cycle looks at every open document, only the new one's list is new.
  session.editor_sends(did_open("untitled:a", "x = 1\n"));
  session.editor_sends(did_open("untitled:b", "y = 1\n"));
  session.editor_sends(did_open("untitled:c", "z = 1\n"));
  // An edit that changes b's list and one that leaves c's as it was, analysed together.
  session.editor_sends(did_change("untitled:b", UNKNOWN_COLUMN_TEXT));
  session.editor_sends(did_change("untitled:c", "z = 2\n"));
  // Between changes, so that the next one is analysed by itself.
  session.editor_sends(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}})");
  // An edit that moves b's diagnostic down a line.
  session.editor_sends(did_change("untitled:b", std::string("\n") + UNKNOWN_COLUMN_TEXT));
  // Closing clears; reopening sends the list again although it did not change.
  session.editor_sends(did_close("untitled:b"));
  session.editor_sends(did_open("untitled:b", std::string("\n") + UNKNOWN_COLUMN_TEXT));
  const auto transcript = run(session);
  EXPECT_EQ(publications(transcript), (std::vector<std::string>{"untitled:a 0", "untitled:b 0", "untitled:c 0",
                                                                 "untitled:b 1", "untitled:b 1", "untitled:b 0",
                                                                 "untitled:b 1"}))
      << transcript;
  // The moved diagnostic went out with its new position.
  EXPECT_NE(transcript.find(R"("start":{"character":25,"line":6})"), std::string::npos) << transcript;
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
