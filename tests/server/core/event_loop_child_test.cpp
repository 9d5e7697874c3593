// The loop against a child that misbehaves or floods, and an editor that types faster than the
// analysis with requests between its keystrokes: the editor is answered promptly on the newest
// texts, the loop shuts down, and what waits stays bounded.
#include "server/core/event_loop.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/file_url.h"
#include "tests/support/editor_session.h"
#include "tests/support/fake_child.h"
#include "tests/support/live_session.h"
#include "tests/support/temp_tree.h"

namespace marvolt::core {
namespace {

using lsp::Json;
using testing_support::LiveSession;

std::function<bool(const Json&)> response_to(int id) {
  return [id](const Json& message) { return message.contains("id") && message["id"] == id && !message.contains("method"); };
}

bool is_publication(const Json& message) { return message.value("method", "") == "textDocument/publishDiagnostics"; }

std::string did_open(const std::string& text) {
  return Json{{"jsonrpc", "2.0"},
              {"method", "textDocument/didOpen"},
              {"params", {{"textDocument", {{"uri", "untitled:a"}, {"languageId", "python"}, {"version", 1}, {"text", text}}}}}}
      .dump();
}

// A text that takes the analysis a while.
std::string long_text() {
  std::string text;
  for (int line = 0; line < 20000; ++line) text += "x" + std::to_string(line) + " = " + std::to_string(line) + "\n";
  return text;
}

const char* const HOVER =
    R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{"textDocument":{"uri":"untitled:a"},"position":{"line":0,"character":0}}})";

TEST(EventLoopWithChild, ChildThatStopsReadingIsStoppedAndTheServerGoesOnAlone) {
  LiveSession live;
  auto& session = live.session();
  auto mux = multiplex::testing::with_fake_child({"sleep:600000"}, session.inbox);
  ASSERT_TRUE(mux.child);
  const int pid = mux.child->process.pid;
  // Far more than a pipe holds: the write cannot complete while the child does not read.
  session.editor_sends(did_open("# " + std::string(1 << 20, 'a') + "\nx = 1\n"));
  session.editor_sends(HOVER);
  live.start(std::move(mux));
  EXPECT_EQ(live.wait_for(response_to(1)), Json::parse(R"({"jsonrpc":"2.0","id":1,"result":null})"));
  session.editor_sends(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
  session.editor_sends(R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_EQ(live.finish(), "ok");
  EXPECT_EQ(live.received().back(), Json::parse(R"({"jsonrpc":"2.0","id":2,"result":null})"));
  // Killed and reaped when it failed: nothing of it is left to wait for.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(EventLoopWithChild, FloodingChildLeavesRequestsAnsweredAndItsLaneBounded) {
  constexpr size_t CHILD_BUDGET = 64 * 1024;
  LiveSession live(lsp::InboxBudget{.child_bytes = CHILD_BUDGET});
  auto& session = live.session();
  // One diagnostic below the typing stub, so that it reaches the editor once it gets through.
  const Json flooded = {{"range", {{"start", {{"line", 21}, {"character", 0}}}, {"end", {{"line", 21}, {"character", 1}}}}},
                        {"message", "flooded"}};
  const Json flood = {{"jsonrpc", "2.0"},
                      {"method", "textDocument/publishDiagnostics"},
                      {"params", {{"uri", "untitled:a"}, {"diagnostics", Json::array({flooded})}}}};
  auto mux = multiplex::testing::with_fake_child(
      {"flood:" + flood.dump(), R"(when:textDocument/hover:answer:{"contents":"from the child"})", "serve"},
      session.inbox);
  // The loop analyses for a while and the flood piles up meanwhile.
  session.editor_sends(did_open(long_text()));
  session.editor_sends(HOVER);
  live.start(std::move(mux));
  size_t most_queued = 0;
  const auto hover = live.wait_for(response_to(1), [&] {
    most_queued = std::max(most_queued, session.inbox->queued(lsp::Lane::Child));
  });
  // Answered, by the child or at its deadline, while the flood goes on.
  EXPECT_TRUE(hover.is_object() && hover.contains("result")) << hover.dump();
  EXPECT_LE(most_queued, CHILD_BUDGET / lsp::message_weight(flood) + 1);
  // Older lists of the document are superseded, never all of them: the child's finding arrives.
  live.wait_for([](const Json& message) {
    return is_publication(message) && message["params"]["diagnostics"].dump().find("flooded") != std::string::npos;
  });
  session.editor_sends(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
  session.editor_sends(R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_EQ(live.finish(), "ok");
}

// A text whose one diagnostic sits on a line of its own for each version, so that every analysis
// of it would publish a list of its own.
std::string changed_text(int version) {
  return std::string(static_cast<size_t>(version), '\n') +
         "class Orders(Schema):\n    id: int\n\n\ndef pick(orders: SparkFrame[Orders]):\n    return orders.select(\"idd\")\n";
}

std::string hover_at(int id, int line, int character) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "textDocument/hover"},
              {"params", {{"textDocument", {{"uri", "untitled:a"}}}, {"position", {{"line", line}, {"character", character}}}}}}
      .dump();
}

TEST(EventLoopWithChild, ChangesAmongRequestsAreAppliedInOrderAndAnalysedOnce) {
  LiveSession live;
  auto& session = live.session();
  // The child logs every change and every hover it receives, in the order it receives them.
  auto mux = multiplex::testing::with_fake_child(
      {R"js(when:textDocument/didChange:send:{"jsonrpc":"2.0","method":"window/logMessage","params":{"type":4,"message":"v$(/params/textDocument/version)"}})js",
       R"js(when:textDocument/hover:send:{"jsonrpc":"2.0","method":"window/logMessage","params":{"type":4,"message":"hover $(/params/position/line)"}})js",
       R"(when:textDocument/hover:answer:{"contents":"from the child"})", "serve"},
      session.inbox);
  session.editor_sends(did_open("x = 1\n"));
  // An editor sends a request after each keystroke.
  constexpr int CHANGES = 20;
  for (int version = 2; version < 2 + CHANGES; ++version) {
    session.editor_sends(Json{{"jsonrpc", "2.0"},
                              {"method", "textDocument/didChange"},
                              {"params",
                               {{"textDocument", {{"uri", "untitled:a"}, {"version", version}}},
                                {"contentChanges", Json::array({{{"text", changed_text(version)}}})}}}}
                             .dump());
    session.editor_sends(hover_at(version, 0, 0));
  }
  testing_support::wait_until_queued(session, 1 + 2 * CHANGES);
  live.start(std::move(mux));
  for (int version = 2; version < 2 + CHANGES; ++version) live.wait_for(response_to(version));
  live.wait_for([](const Json& message) {
    return message.value("method", "") == "window/logMessage" && message["params"]["message"] == "hover 21";
  });
  EXPECT_EQ(live.finish(), "ok");

  std::vector<std::string> child_saw;
  int publications = 0;
  for (const auto& message : live.received()) {
    if (is_publication(message)) ++publications;
    if (message.value("method", "") == "window/logMessage") child_saw.push_back(message["params"]["message"]);
  }
  // One analysis for the opening and the whole burst.
  EXPECT_EQ(publications, 1);
  // Every change reached the child, in order, before any request: the requests see the newest text.
  std::vector<std::string> want;
  for (int version = 2; version < 2 + CHANGES; ++version) want.push_back("v" + std::to_string(version));
  for (int version = 2; version < 2 + CHANGES; ++version) want.push_back("hover 21");
  EXPECT_EQ(child_saw, want);
}

TEST(EventLoopWithChild, CursorsOutsideTheTextReachTheChildClamped) {
  struct Case {
    const char* name;
    int line;
    int character;
    const char* want;  // where the child was asked, in its copy of the document
  };
  const Case cases[] = {
      {"inside the text", 1, 1, "at 22:1"},
      {"far beyond its line", 0, 2147483647, "at 21:2"},
      {"on the last, empty line", 2, 40, "at 23:0"},
      {"beyond the last line", 700, 3, "at 23:0"},
  };
  LiveSession live;
  auto& session = live.session();
  auto mux = multiplex::testing::with_fake_child(
      {R"js(when:textDocument/hover:answer:{"contents":"at $(/params/position/line):$(/params/position/character)"})js",
       "serve"},
      session.inbox);
  session.editor_sends(did_open("ab\ncd\n"));
  live.start(std::move(mux));
  int id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.editor_sends(hover_at(++id, c.line, c.character));
    const auto answer = live.wait_for(response_to(id));
    EXPECT_NE(answer.dump().find(c.want), std::string::npos) << answer.dump();
  }
  EXPECT_EQ(live.finish(), "ok");
}

// The child floods notifications of `method` while the editor asks; what the editor waits for
// goes ahead, and what waits of the flood stays within the droppable share.
void flood_is_dropped_and_counted(const std::string& method) {
  constexpr size_t SHARE = 8 * 1024;
  LiveSession live(lsp::InboxBudget{.child_droppable_bytes = SHARE});
  auto& session = live.session();
  const Json log = {{"jsonrpc", "2.0"},
                    {"method", method},
                    {"params", {{"type", 4}, {"message", "busy " + std::string(200, '.')}}}};
  auto mux = multiplex::testing::with_fake_child(
      {"flood:" + log.dump(), R"(when:textDocument/hover:answer:{"contents":"from the child"})", "serve"},
      session.inbox);
  live.discard([method](const Json& message) {
    return message.value("method", "") == method &&
           message["params"]["message"].get<std::string>().starts_with("busy ");
  });
  // The loop analyses for a while first, and the flood piles up meanwhile.
  session.editor_sends(did_open(long_text()));
  live.start(std::move(mux));
  size_t most_queued = 0;
  bool watching = false;  // from the first answer on: the loop has chosen what may be dropped by then
  const auto watch = [&] {
    if (watching) most_queued = std::max(most_queued, session.inbox->queued(lsp::Lane::Child));
  };
  for (int id = 1; id <= 5; ++id) {
    watching = id > 1;
    session.editor_sends(hover_at(id, 0, 0));
    // Answered by the child, not at the deadline, while the flood goes on.
    const auto answer = live.wait_for(response_to(id), watch);
    EXPECT_NE(answer.dump().find("from the child"), std::string::npos) << answer.dump();
  }
  // What waits of the flood stays within the small share the droppable messages may hold.
  EXPECT_LE(most_queued, SHARE / lsp::message_weight(log) + 2);
  // The editor is told how many were dropped.
  const auto report = live.wait_for(
      [](const Json& message) {
        return message.value("method", "") == "window/logMessage" &&
               message["params"]["message"].get<std::string>().starts_with("marvolt: dropped ");
      },
      watch);
  EXPECT_EQ(report["params"]["type"], 2);
  session.editor_sends(R"({"jsonrpc":"2.0","id":99,"method":"shutdown"})");
  session.editor_sends(R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_EQ(live.finish(), "ok");
}

// Log lines and messages to show alike: a child that floods either is held within the budget.
TEST(EventLoopWithChild, AnswersGoAheadOfAChildsLogFloodWhichIsDroppedAndCounted) {
  for (const std::string method : {"window/logMessage", "window/showMessage"}) {
    SCOPED_TRACE(method);
    flood_is_dropped_and_counted(method);
  }
}

TEST(EventLoopWithChild, ChildListsArePublishedWhenTheyChangeTheJoinedList) {
  LiveSession live;
  auto& session = live.session();
  const std::string child_list =
      R"js({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"untitled:a","diagnostics":[)js"
      R"js({"range":{"start":{"line":21,"character":0},"end":{"line":21,"character":1}},"severity":1,"source":"python","message":"from the child"}]}})js";
  // The child sends its list twice (on the first line after the prefix of the copy it was sent);
  // the second adds nothing to what the editor was sent.
  auto mux = multiplex::testing::with_fake_child(
      {"when:textDocument/didOpen:send:" + child_list, "when:textDocument/didOpen:send:" + child_list, "serve"},
      session.inbox);
  session.editor_sends(did_open("x = 1\n"));
  // Answered by the child after both of its lists, so they have been handled when the answer comes.
  session.editor_sends(HOVER);
  live.start(std::move(mux));
  live.wait_for(response_to(1));
  // Closing sends the cleared list; the editor's input ends behind it, so it is handled.
  session.editor_sends(R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"untitled:a"}}})");
  EXPECT_EQ(live.finish(), "ok");
  std::vector<std::string> sent;
  for (const auto& message : live.received()) {
    if (!is_publication(message)) continue;
    std::string list = message["params"]["uri"].get<std::string>() + ":";
    for (const auto& diagnostic : message["params"]["diagnostics"]) list += " " + diagnostic["message"].get<std::string>();
    sent.push_back(list);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"untitled:a:", "untitled:a: from the child", "untitled:a:"}));
}

// The child colours its copy, whose first line merges the document's future imports: each
// name's token comes back on the name's own line, within that line.
TEST(EventLoopWithChild, SemanticTokensOfTheMergedHeaderLandOnTheirOwnLines) {
  LiveSession live;
  auto& session = live.session();
  // "from __future__ import annotations, division": the module name, then the two names.
  auto mux = multiplex::testing::with_fake_child(
      {R"(when:textDocument/semanticTokens/full:answer:{"resultId":"r","data":[0,5,10,0,0,0,18,11,1,0,0,13,8,1,0]})",
       "serve"},
      session.inbox);
  session.editor_sends(did_open("from __future__ import annotations\nfrom __future__ import division\nx = 1\n"));
  session.editor_sends(
      R"({"jsonrpc":"2.0","id":1,"method":"textDocument/semanticTokens/full","params":{"textDocument":{"uri":"untitled:a"}}})");
  live.start(std::move(mux));
  const Json answer = live.wait_for(response_to(1));
  EXPECT_EQ(live.finish(), "ok");
  EXPECT_EQ(answer["result"], Json::parse(R"({"resultId":"r","data":[0,5,10,0,0,0,18,11,1,0,1,23,8,1,0]})"));
}

// The child cannot see the project's "mrv" modules and calls their imports unresolved; the
// server resolves them itself. An import it cannot resolve either keeps the child's complaint.
TEST(EventLoopWithChild, ChildImportComplaintsAboutProjectFilesAreDropped) {
  testing_support::TempTree tree;
  tree.write("pyproject.toml");
  tree.write("schemas.mrv", "class Orders(Schema):\n    id: int\n");
  const std::string text = "from schemas import Orders\nfrom nowhere import Thing\n";
  const std::string uri = *os::path_to_file_url(tree.write("job.mrv", text));
  const auto missing = [](int line, const char* code, const char* message) {
    return Json{{"range", {{"start", {{"line", line}, {"character", 5}}}, {"end", {{"line", line}, {"character", 12}}}}},
                {"severity", 1}, {"code", code}, {"source", "child"}, {"message", message}};
  };
  const Json child_list = {
      {"jsonrpc", "2.0"},
      {"method", "textDocument/publishDiagnostics"},
      {"params",
       {{"uri", "$(/params/textDocument/uri)"},
        {"diagnostics", Json::array({missing(21, "reportMissingImports", "schemas unresolved"),
                                     missing(21, "reportMissingModuleSource", "schemas source unresolved"),
                                     missing(21, "reportAttributeAccessIssue", "other code on the line"),
                                     missing(22, "reportMissingImports", "nowhere unresolved")})}}}};
  LiveSession live;
  auto& session = live.session();
  auto mux = multiplex::testing::with_fake_child(
      {"when:textDocument/didOpen:send:" + child_list.dump(), "serve"}, session.inbox);
  session.editor_sends(Json{{"jsonrpc", "2.0"},
                            {"method", "textDocument/didOpen"},
                            {"params", {{"textDocument", {{"uri", uri}, {"languageId", "python"}, {"version", 1}, {"text", text}}}}}}
                           .dump());
  // Answered by the child after its list, so the list has been handled when the answer comes.
  session.editor_sends(Json{{"jsonrpc", "2.0"},
                            {"id", 1},
                            {"method", "textDocument/hover"},
                            {"params", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 0}}}}}}
                           .dump());
  live.start(std::move(mux));
  live.wait_for(response_to(1));
  EXPECT_EQ(live.finish(), "ok");
  std::vector<std::string> child_messages;
  for (const auto& message : live.received()) {
    if (!is_publication(message)) continue;
    child_messages.clear();
    for (const auto& diagnostic : message["params"]["diagnostics"]) {
      if (diagnostic.value("source", "") == "child") child_messages.push_back(diagnostic["message"]);
    }
  }
  EXPECT_EQ(child_messages, (std::vector<std::string>{"other code on the line", "nowhere unresolved"}));
}

// The child's configuration requests: relayed to an editor that answers them, answered by the
// server (with its mode) for an editor that would not.
TEST(EventLoopWithChild, ConfigurationRequestsAreAnsweredForAnEditorThatCannot) {
  const Json request = {{"jsonrpc", "2.0"},
                        {"id", 7},
                        {"method", "workspace/configuration"},
                        {"params", {{"items", Json::array({{{"section", "basedpyright.analysis"}}, {{"section", "other"}},
                                                           {{"section", "python"}}})}}}};
  const Json report = {{"jsonrpc", "2.0"}, {"method", "fake/configAnswer"}, {"params", "$()"}};
  const auto is_method = [](const char* method) {
    return [method](const Json& message) { return message.value("method", "") == method; };
  };
  for (const bool editor_answers : {false, true}) {
    SCOPED_TRACE(editor_answers ? "an editor that answers" : "an editor that does not");
    LiveSession live;
    auto& session = live.session();
    auto mux = multiplex::testing::with_fake_child(
        {"send:" + request.dump(), "when:response:send:" + report.dump(), "serve"}, session.inbox);
    mux.answers_configuration = !editor_answers;
    live.start(std::move(mux));
    if (editor_answers) {
      const Json relayed = live.wait_for(is_method("workspace/configuration"));
      EXPECT_EQ(relayed["id"], "marvolt-c2e-1");
      EXPECT_EQ(relayed["params"], request["params"]);
      session.editor_sends(R"({"jsonrpc":"2.0","id":"marvolt-c2e-1","result":[{"x":1},{"y":2},null]})");
    }
    const Json answer = live.wait_for(is_method("fake/configAnswer"));
    EXPECT_EQ(live.finish(), "ok");
    EXPECT_EQ(answer["params"]["id"], 7);
    const Json want = editor_answers ? Json::parse(R"([{"x":1,"typeCheckingMode":"standard"},{"y":2},
                                                      {"analysis":{"typeCheckingMode":"standard"}}])")
                                     : Json::parse(R"([{"typeCheckingMode":"standard"},null,
                                                      {"analysis":{"typeCheckingMode":"standard"}}])");
    EXPECT_EQ(answer["params"]["result"], want);
    const auto received = live.received();
    EXPECT_EQ(std::count_if(received.begin(), received.end(), is_method("workspace/configuration")),
              editor_answers ? 1 : 0);
  }
}

}  // namespace
}  // namespace marvolt::core
