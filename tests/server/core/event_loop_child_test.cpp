// The loop against a child that misbehaves or floods, and an editor that types faster than the
// analysis with requests between its keystrokes: the editor is answered promptly on the texts
// each request was asked on, the loop shuts down, and what waits stays bounded.
#include "server/core/event_loop.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/file_url.h"
#include "tests/support/editor_session.h"
#include "tests/support/fake_child.h"
#include "tests/support/live_session.h"
#include "tests/support/processes.h"
#include "tests/support/temp_tree.h"

namespace marvolt::core {
namespace {

using lsp::Json;
using testing_support::LiveSession;
using namespace std::chrono_literals;

std::function<bool(const Json&)> response_to(int id) {
  return [id](const Json& message) { return message.contains("id") && message["id"] == id && !message.contains("method"); };
}

bool is_publication(const Json& message) { return message.value("method", "") == "textDocument/publishDiagnostics"; }

std::string did_open(const std::string& text, const std::string& uri = "untitled:a") {
  return Json{{"jsonrpc", "2.0"},
              {"method", "textDocument/didOpen"},
              {"params", {{"textDocument", {{"uri", uri}, {"languageId", "python"}, {"version", 1}, {"text", text}}}}}}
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

// A child that never reads holds nothing up: the request it never sees is answered at its
// deadline, and the child is stopped with the session.
TEST(EventLoopWithChild, ChildThatStopsReadingHoldsNothingUpAndIsStoppedAtShutdown) {
  LiveSession live;
  auto& session = live.session();
  auto mux = multiplex::testing::with_fake_child({"sleep:600000"}, session.inbox);
  ASSERT_TRUE(mux.child);
  const int pid = mux.child->process.pid();
  // Far more than a pipe holds: the write cannot complete while the child does not read.
  session.editor_sends(did_open("# " + std::string(1 << 20, 'a') + "\nx = 1\n"));
  session.editor_sends(HOVER);
  live.start(std::move(mux));
  EXPECT_EQ(live.wait_for(response_to(1)), Json::parse(R"({"jsonrpc":"2.0","id":1,"result":null})"));
  session.editor_sends(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
  session.editor_sends(R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_EQ(live.finish(), "ok");
  EXPECT_EQ(live.received().back(), Json::parse(R"({"jsonrpc":"2.0","id":2,"result":null})"));
  // Killed and reaped: nothing of it is left to wait for.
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
  // The child logs every text and every hover it receives, in the order it receives them.
  auto mux = multiplex::testing::with_fake_child(
      {R"js(when:textDocument/didOpen:send:{"jsonrpc":"2.0","method":"window/logMessage","params":{"type":4,"message":"v$(/params/textDocument/version)"}})js",
       R"js(when:textDocument/didChange:send:{"jsonrpc":"2.0","method":"window/logMessage","params":{"type":4,"message":"v$(/params/textDocument/version)"}})js",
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
  // The opening's own line comes through or not depending on when the child's writer hands it
  // over relative to the handshake; the burst behind it is what this test is about.
  if (!child_saw.empty() && child_saw.front() == "v1") child_saw.erase(child_saw.begin());
  // Every change reached the child, and every request right behind the change before it, as the
  // editor sent them: the child answers each request on the text it was asked on.
  std::vector<std::string> want;
  for (int version = 2; version < 2 + CHANGES; ++version) {
    want.push_back("v" + std::to_string(version));
    want.push_back("hover 21");
  }
  EXPECT_EQ(child_saw, want);
}

TEST(EventLoopWithChild, CursorsOutsideTheTextReachTheChildClamped) {
  struct Case {
    const char* name;
    const char* line;       // JSON numbers as the editor wrote them
    const char* character;
    const char* want;       // where the child was asked, in its copy of the document
  };
  const Case cases[] = {
      {"inside the text", "1", "1", "at 22:1"},
      {"far beyond its line", "0", "2147483647", "at 21:2"},
      {"on the last, empty line", "2", "40", "at 23:0"},
      {"beyond the last line", "700", "3", "at 23:0"},
      {"far beyond its line, as a fraction", "0", "2147483647.0", "at 21:2"},
      {"beyond 32 bits, in exponent form", "1e12", "0", "at 23:0"},
      {"beyond 32 bits", "99999999999", "1", "at 23:0"},
      {"fractions", "1.5", "0.5", "at 22:0"},
      {"negative", "-1", "-7", "at 21:0"},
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
    session.editor_sends(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                         R"(,"method":"textDocument/hover","params":{"textDocument":{"uri":"untitled:a"},"position":{"line":)" +
                         c.line + R"(,"character":)" + c.character + "}}}");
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

std::function<bool(const Json&)> is_method(const char* method) {
  return [method](const Json& message) { return message.value("method", "") == method; };
}

// The messages of the diagnostics published for `uri`, in order, one list after another.
std::vector<std::vector<std::string>> lists_of(const std::vector<Json>& received, const std::string& uri) {
  std::vector<std::vector<std::string>> lists;
  for (const auto& message : received) {
    if (!is_publication(message) || message["params"]["uri"] != uri) continue;
    auto& list = lists.emplace_back();
    for (const auto& diagnostic : message["params"]["diagnostics"]) list.push_back(diagnostic["message"]);
  }
  return lists;
}

bool holds(const std::vector<std::string>& list, const std::string& message) {
  return std::find(list.begin(), list.end(), message) != list.end();
}

// A text of about `bytes` bytes of plain assignments.
std::string filler(size_t bytes) {
  std::string text;
  for (int line = 0; text.size() < bytes; ++line) text += "v" + std::to_string(line) + " = " + std::to_string(line) + "\n";
  return text;
}

// One finding of the server's own, on the last line.
const char* const OWN_FINDING_TEXT =
    "class Orders(Schema):\n    id: int\n\n\ndef pick(orders: SparkFrame[Orders]):\n    return orders.select(\"idd\")\n";

// A checker busy with a project reads its input seconds late. The loop never waits on it: the
// own list of a document opened behind a burst of opens comes at once, and the child is kept.
TEST(EventLoopWithChild, ABusyChildHoldsNothingUpAndIsKept) {
  constexpr auto CHILD_PAUSE = 20s;  // after each opened document, the child reads nothing
  LiveSession live;
  auto& session = live.session();
  auto mux = multiplex::testing::with_fake_child(
      {"when:textDocument/didOpen:sleep:" + std::to_string(std::chrono::milliseconds(CHILD_PAUSE).count()), "serve"},
      session.inbox);
  ASSERT_TRUE(mux.child);
  const int pid = mux.child->process.pid();
  live.start(std::move(mux));
  // Far more than the child's input pipe holds while it pauses.
  for (int file = 0; file < 40; ++file) session.editor_sends(did_open(filler(8 * 1024), "untitled:burst" + std::to_string(file)));
  const auto sent = os::steady_now();
  session.editor_sends(did_open(OWN_FINDING_TEXT, "untitled:small"));
  const auto list = live.wait_for([](const Json& message) {
    return is_publication(message) && message["params"]["uri"] == "untitled:small";
  });
  const auto took = os::steady_now() - sent;
  // Well before the child takes its second message; without a child this takes a fraction of a second.
  EXPECT_LT(took, CHILD_PAUSE / 2) << std::chrono::duration<double>(took).count() << " s";
  ASSERT_EQ(list["params"]["diagnostics"].size(), 1u) << list.dump();
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the child was stopped";
  session.editor_sends(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})");
  session.editor_sends(R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_EQ(live.finish(), "ok");
  const auto received = live.received();
  EXPECT_EQ(std::count_if(received.begin(), received.end(), is_method("window/showMessage")), 0);
}

// However the child is lost, nothing of it stays shown: its diagnostics leave every list at once
// (they would drift onto wrong lines as the texts change), and the editor is told, once.
TEST(EventLoopWithChild, ALostChildsDiagnosticsAreWithdrawnAndTheEditorIsToldOnce) {
  const Json child_list = {
      {"jsonrpc", "2.0"},
      {"method", "textDocument/publishDiagnostics"},
      {"params",
       {{"uri", "$(/params/textDocument/uri)"},
        {"diagnostics", Json::array({{{"range", {{"start", {{"line", 21}, {"character", 0}}}, {"end", {{"line", 21}, {"character", 1}}}}},
                                      {"message", "from the child"}}})}}}};
  struct Case {
    const char* name;
    const char* then;  // the child's step after its list
    multiplex::ChildInputLimits limits;
    bool stopped;      // by the server, for reading nothing while its queue stayed full
  };
  const Case cases[] = {
      {"it exits", "exit:1", {}, false},
      {"it stops reading", "sleep:600000", {.budget_bytes = 1024, .stuck_after = 300ms}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveSession live;
    auto& session = live.session();
    auto mux = multiplex::testing::with_fake_child({"read", "send:" + child_list.dump(), c.then}, session.inbox, c.limits);
    ASSERT_TRUE(mux.child);
    const int pid = mux.child->process.pid();
    live.start(std::move(mux));
    session.editor_sends(did_open("x = 1\n"));
    live.wait_for([](const Json& message) {
      return is_publication(message) && holds(lists_of({message}, "untitled:a").front(), "from the child");
    });
    // More than the pipe holds, twice: the writer waits on the first and the second fills its queue.
    session.editor_sends(did_open(filler(256 * 1024), "untitled:b"));
    session.editor_sends(did_open(filler(256 * 1024), "untitled:c"));
    const auto told = live.wait_for(is_method("window/showMessage"));
    EXPECT_EQ(told["params"]["type"], 2);
    EXPECT_NE(told["params"]["message"].get<std::string>().find("Python language server"), std::string::npos);
    if (c.stopped) {
      // Ended off the loop: it goes, reaped, while the loop runs.
      EXPECT_TRUE(testing_support::becomes_gone(pid)) << "the child was not stopped and reaped";
      EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    }
    // A hover after the loss is answered by the server alone.
    session.editor_sends(HOVER);
    live.wait_for(response_to(1));
    EXPECT_EQ(live.finish(), "ok");
    const auto received = live.received();
    const auto lists = lists_of(received, "untitled:a");
    ASSERT_FALSE(lists.empty());
    EXPECT_FALSE(holds(lists.back(), "from the child"));
    EXPECT_EQ(std::count_if(received.begin(), received.end(), is_method("window/showMessage")), 1);
  }
}

// An editor that gives a partialResultToken gets the child's results as they come, each part
// before the answer it belongs to, in the child's order, with the positions of its own text.
TEST(EventLoopWithChild, PartialResultsReachTheEditorBeforeTheirAnswer) {
  const auto part = [](int character) {
    const Json location = {{"uri", "$(/params/textDocument/uri)"},
                           {"range", {{"start", {{"line", 22}, {"character", character}}}, {"end", {{"line", 22}, {"character", character + 1}}}}}};
    return Json{{"jsonrpc", "2.0"},
                {"method", "$/progress"},
                {"params", {{"token", "$(/params/partialResultToken)"}, {"value", Json::array({location})}}}};
  };
  LiveSession live;
  auto& session = live.session();
  auto mux = multiplex::testing::with_fake_child({"when:textDocument/references:send:" + part(0).dump(),
                                                  "when:textDocument/references:send:" + part(2).dump(),
                                                  "when:textDocument/references:answer:[]", "serve"},
                                                 session.inbox);
  session.editor_sends(did_open("x = 1\ny = x\n"));
  constexpr int REQUESTS = 100;
  for (int id = 1; id <= REQUESTS; ++id) {
    session.editor_sends(Json{{"jsonrpc", "2.0"},
                              {"id", id},
                              {"method", "textDocument/references"},
                              {"params",
                               {{"textDocument", {{"uri", "untitled:a"}}},
                                {"position", {{"line", 1}, {"character", 4}}},
                                {"context", {{"includeDeclaration", true}}},
                                {"partialResultToken", "part-" + std::to_string(id)}}}}
                             .dump());
  }
  live.start(std::move(mux));
  for (int id = 1; id <= REQUESTS; ++id) live.wait_for(response_to(id));
  EXPECT_EQ(live.finish(), "ok");
  std::map<std::string, std::vector<Json>> parts;  // by token
  int answered_after_their_parts = 0;
  for (const auto& message : live.received()) {
    if (message.value("method", "") == "$/progress") {
      parts[message["params"]["token"].get<std::string>()].push_back(message["params"]["value"]);
    } else if (message.contains("id") && !message.contains("method")) {
      if (parts["part-" + message["id"].dump()].size() == 2) ++answered_after_their_parts;
    }
  }
  EXPECT_EQ(answered_after_their_parts, REQUESTS);
  // In the child's order, on the lines of the editor's text.
  const auto range = [](int character) {
    return Json{{"start", {{"line", 1}, {"character", character}}}, {"end", {{"line", 1}, {"character", character + 1}}}};
  };
  const std::vector<Json> want = {Json::array({{{"uri", "untitled:a"}, {"range", range(0)}}}),
                                  Json::array({{{"uri", "untitled:a"}, {"range", range(2)}}})};
  EXPECT_EQ(parts["part-1"], want);
  EXPECT_EQ(parts["part-" + std::to_string(REQUESTS)], want);
}

// A child that never answers hover and reports each cancel it gets to the editor (as the
// notification "fake/cancelled" with the cancelled id); with `answer_cancelled` it also answers
// the cancelled request with the error RequestCancelled, as pyright does.
multiplex::Multiplexer child_reporting_cancels(const std::shared_ptr<lsp::Inbox>& inbox, bool answer_cancelled) {
  std::vector<std::string> steps = {
      "when:textDocument/hover:sleep:0",
      R"j(when:$/cancelRequest:send:{"jsonrpc":"2.0","method":"fake/cancelled","params":"$(/params/id)"})j"};
  if (answer_cancelled) {
    steps.emplace_back(
        R"j(when:$/cancelRequest:send:{"jsonrpc":"2.0","id":"$(/params/id)","error":{"code":-32800,"message":"cancelled"}})j");
  }
  steps.emplace_back("serve");
  return multiplex::testing::with_fake_child(steps, inbox);
}

std::function<bool(const Json&)> cancelled(const char* child_id) {
  return [child_id](const Json& message) {
    return message.value("method", "") == "fake/cancelled" && message["params"] == child_id;
  };
}

// A request nobody waits for any more is cancelled at the child, so that it stops working on it.
TEST(EventLoopWithChild, AnExpiredRequestIsCancelledAtTheChild) {
  LiveSession live;
  auto& session = live.session();
  auto mux = child_reporting_cancels(session.inbox, false);
  ASSERT_TRUE(mux.child);
  session.editor_sends(did_open("x = 1\n"));
  session.editor_sends(HOVER);
  live.start(std::move(mux));
  EXPECT_EQ(live.wait_for(response_to(1)), Json::parse(R"({"jsonrpc":"2.0","id":1,"result":null})"));
  EXPECT_FALSE(live.wait_for(cancelled("marvolt-req-1")).is_null());
  EXPECT_EQ(live.finish(), "ok");
}

// The editor's cancel reaches the child under the child's id; the child's error answer counts as
// no answer, and the editor is answered once, with the own result.
TEST(EventLoopWithChild, TheEditorsCancelReachesTheChildAndTheRequestIsAnsweredOnce) {
  LiveSession live;
  auto& session = live.session();
  auto mux = child_reporting_cancels(session.inbox, true);
  ASSERT_TRUE(mux.child);
  session.editor_sends(did_open("x = 1\n"));
  session.editor_sends(R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{"textDocument":{"uri":"untitled:a"},"position":{"line":0,"character":0}}})");
  session.editor_sends(HOVER);
  session.editor_sends(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}})");
  session.editor_sends(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":"7"}})");
  live.start(std::move(mux));
  EXPECT_FALSE(live.wait_for(cancelled("marvolt-req-2")).is_null());
  EXPECT_EQ(live.wait_for(response_to(1)), Json::parse(R"({"jsonrpc":"2.0","id":1,"result":null})"));
  // The other request, whose id the editor's cancel does not name, waits for its deadline.
  EXPECT_EQ(live.wait_for(response_to(7)), Json::parse(R"({"jsonrpc":"2.0","id":7,"result":null})"));
  EXPECT_FALSE(live.wait_for(cancelled("marvolt-req-1")).is_null());
  EXPECT_EQ(live.finish(), "ok");
  const auto received = live.received();
  EXPECT_EQ(std::count_if(received.begin(), received.end(), response_to(1)), 1);
  EXPECT_EQ(std::count_if(received.begin(), received.end(), is_method("fake/cancelled")), 2);
}

// A child still busy when `shutdown` comes is read no more: every request that waits for it is
// answered first, with the server's own part (a hover of a schema) or null (signature help, which
// has none).
TEST(EventLoopWithChild, ShutdownAnswersTheRequestsThatWaitForTheChildFirst) {
  LiveSession live;
  auto& session = live.session();
  auto mux = multiplex::testing::with_fake_child({"when:textDocument/hover:sleep:600000", "serve"}, session.inbox);
  ASSERT_TRUE(mux.child);
  session.editor_sends(did_open(changed_text(0)));
  struct Case {
    int id;
    const char* method;
    bool own_part;
  };
  const Case cases[] = {
      {1, "textDocument/hover", true},         {2, "textDocument/signatureHelp", false},
      {3, "textDocument/hover", true},         {4, "textDocument/signatureHelp", false},
      {5, "textDocument/hover", true},         {6, "textDocument/signatureHelp", false},
  };
  for (const auto& c : cases) {
    // On the schema's name.
    session.editor_sends(Json{{"jsonrpc", "2.0"},
                              {"id", c.id},
                              {"method", c.method},
                              {"params", {{"textDocument", {{"uri", "untitled:a"}}}, {"position", {{"line", 0}, {"character", 8}}}}}}
                             .dump());
  }
  session.editor_sends(R"({"jsonrpc":"2.0","id":7,"method":"shutdown"})");
  session.editor_sends(R"({"jsonrpc":"2.0","method":"exit"})");
  live.start(std::move(mux));
  EXPECT_EQ(live.finish(), "ok");
  const auto received = live.received();
  const auto shutdown = std::find_if(received.begin(), received.end(), response_to(7));
  ASSERT_NE(shutdown, received.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto answer = std::find_if(received.begin(), shutdown, response_to(c.id));
    ASSERT_NE(answer, shutdown) << "not answered before shutdown";
    EXPECT_EQ((*answer)["result"].contains("contents"), c.own_part) << answer->dump();
    EXPECT_EQ((*answer)["result"].is_null(), !c.own_part) << answer->dump();
  }
}

}  // namespace
}  // namespace marvolt::core
