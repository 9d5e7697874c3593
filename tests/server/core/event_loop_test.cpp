#include "server/core/event_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/os/file_url.h"
#include "tests/support/editor_session.h"
#include "tests/support/live_session.h"
#include "tests/support/temp_tree.h"

namespace marvolt::core {
namespace event_loop_test {
namespace {

using testing_support::EditorSession;
using testing_support::LiveSession;
using testing_support::TempTree;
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
  testing_support::wait_until_queued(session, 9);
  // All of it waits at once, so it is applied together: every close sends its clearing list at
  // once, and the one analysis afterwards finds no document open.
  EXPECT_EQ(run(session), "join ok\n" + published("untitled:never") + published("untitled:a"));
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

// A function selecting a column its schema lacks: one diagnostic.
constexpr const char* UNKNOWN_COLUMN_TEXT =
    "class Orders(Schema):\n    id: int\n\n\ndef pick(orders: SparkFrame[Orders]):\n    return orders.select(\"idd\")\n";

std::string publication_text(const lsp::Json& message) {
  const auto& params = message["params"];
  std::string text = params["uri"].get<std::string>() + " " + std::to_string(params["diagnostics"].size());
  for (const auto& diagnostic : params["diagnostics"]) text += " @" + diagnostic["range"]["start"]["line"].dump();
  return text;
}

bool is_publication(const lsp::Json& message) {
  return message.value("method", "") == "textDocument/publishDiagnostics";
}

// Waits for a publication whose publication_text is `want`.
void wait_for_publication(LiveSession& live, const std::string& want) {
  live.wait_for([&](const lsp::Json& message) { return is_publication(message) && publication_text(message) == want; });
}

TEST(EventLoop, OnlyChangedListsAreSentAgain) {
  LiveSession live;
  auto& session = live.session();
  live.start(multiplex::Multiplexer{});
  // Opened one after another: each cycle looks at every open document, only the new one's list is new.
  session.editor_sends(did_open("untitled:a", "x = 1\n"));
  wait_for_publication(live, "untitled:a 0");
  session.editor_sends(did_open("untitled:b", "y = 1\n"));
  wait_for_publication(live, "untitled:b 0");
  session.editor_sends(did_open("untitled:c", "z = 1\n"));
  wait_for_publication(live, "untitled:c 0");
  // An edit that changes b's list and one that leaves c's as it was.
  session.editor_sends(did_change("untitled:b", UNKNOWN_COLUMN_TEXT));
  session.editor_sends(did_change("untitled:c", "z = 2\n"));
  wait_for_publication(live, "untitled:b 1 @5");
  // An edit that moves b's diagnostic down a line.
  session.editor_sends(did_change("untitled:b", std::string("\n") + UNKNOWN_COLUMN_TEXT));
  wait_for_publication(live, "untitled:b 1 @6");
  // Closing clears; reopening sends the list again although it did not change.
  session.editor_sends(did_close("untitled:b"));
  session.editor_sends(did_open("untitled:b", std::string("\n") + UNKNOWN_COLUMN_TEXT));
  EXPECT_EQ(live.finish(), "ok");
  std::vector<std::string> sent;
  for (const auto& message : live.received()) {
    if (is_publication(message)) sent.push_back(publication_text(message));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"untitled:a 0", "untitled:b 0", "untitled:c 0", "untitled:b 1 @5",
                                            "untitled:b 1 @6", "untitled:b 0", "untitled:b 1 @6"}));
}

std::string symbols_of(int id, const std::string& uri) {
  return lsp::Json{{"jsonrpc", "2.0"},
                   {"id", id},
                   {"method", "textDocument/documentSymbol"},
                   {"params", {{"textDocument", {{"uri", uri}}}}}}
      .dump();
}

// A schema named after the version, and a function selecting a column it lacks: one diagnostic,
// on a line that moves with the version.
std::string versioned_text(int version) {
  return std::string(static_cast<size_t>(version), '\n') + "class Orders" + std::to_string(version) +
         "(Schema):\n    id: int\n\n\ndef pick(orders: SparkFrame[Orders" + std::to_string(version) +
         "]):\n    return orders.select(\"idd\")\n";
}

// The messages of a transcript that are JSON objects, in order.
std::vector<lsp::Json> transcript_messages(const std::string& transcript) {
  std::vector<lsp::Json> out;
  size_t start = 0;
  while (start < transcript.size()) {
    const size_t end = transcript.find('\n', start);
    auto parsed = lsp::parse_json(transcript.substr(start, end - start));
    start = end + 1;
    auto* message = std::get_if<lsp::Json>(&parsed);
    if (message && message->is_object()) out.push_back(std::move(*message));
  }
  return out;
}

// What a transcript holds, in order: "answer {id} {schema names}" for each response and
// publication_text for each publication.
std::vector<std::string> events(const std::string& transcript) {
  std::vector<std::string> out;
  for (const auto& message : transcript_messages(transcript)) {
    if (is_publication(message)) {
      out.push_back(publication_text(message));
    } else if (message.contains("result")) {
      std::string answer = "answer " + message["id"].dump();
      for (const auto& symbol : message["result"]) answer += " " + symbol["name"].get<std::string>();
      out.push_back(answer);
    }
  }
  return out;
}

TEST(EventLoop, RequestsWaitingWithChangesAreAnsweredOnTheirOwnTextsBeforeTheOneAnalysis) {
  EditorSession session;
  session.editor_sends(did_open("untitled:a", versioned_text(1)));
  session.editor_sends(symbols_of(1, "untitled:a"));
  session.editor_sends(did_change("untitled:a", versioned_text(2)));
  session.editor_sends(symbols_of(2, "untitled:a"));
  session.editor_sends(did_change("untitled:a", versioned_text(3)));
  session.editor_sends(symbols_of(3, "untitled:a"));
  testing_support::wait_until_queued(session, 6);
  EXPECT_EQ(events(run(session)), (std::vector<std::string>{"answer 1 Orders1 pick", "answer 2 Orders2 pick",
                                                             "answer 3 Orders3 pick", "untitled:a 1 @8"}));
}

// A schema of its own and one imported: the same place holds an imported column ("age") in
// one text and a column of the document's own schema ("name") in the next, which has a line
// more above it.
constexpr const char* IMPORTED_SCHEMA = "class Orders(Schema):\n    id: int\n    age: int\n";
constexpr const char* JOB_TEXT =
    "from schema import Orders\n\n\nclass People(Schema):\n    name: string\n    city: string\n\n\n"
    "def pick(orders: SparkFrame[Orders], people: SparkFrame[People]):\n"
    "    a = orders.select(\"age\")\n    n = people.select(\"name\")\n    return a\n";

// The cursor requests that read what lies at line 10, character 23, with the id `id`.
std::vector<lsp::Json> cursor_requests(int id, const std::string& uri) {
  const lsp::Json at = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 10}, {"character", 23}}}};
  const auto request = [&](const char* method, lsp::Json params) {
    return lsp::Json{{"jsonrpc", "2.0"}, {"id", id++}, {"method", method}, {"params", std::move(params)}};
  };
  auto references = at;
  references["context"] = {{"includeDeclaration", true}};
  auto rename = at;
  rename["newName"] = "renamed";
  return {request("textDocument/hover", at), request("textDocument/definition", at),
          request("textDocument/completion", at), request("textDocument/references", references),
          request("textDocument/rename", rename), request("textDocument/prepareRename", at)};
}

// The results of a transcript's responses by id.
std::map<int, lsp::Json> results(const std::string& transcript) {
  std::map<int, lsp::Json> out;
  for (const auto& message : transcript_messages(transcript)) {
    if (message.contains("result")) out[message["id"].get<int>()] = message["result"];
  }
  return out;
}

// What a server that has only `text` open as `uri` answers to `requests`.
std::map<int, lsp::Json> answers_on(const std::string& uri, const std::string& text,
                                    const std::vector<lsp::Json>& requests) {
  EditorSession session;
  session.editor_sends(did_open(uri, text));
  for (const auto& request : requests) session.editor_sends(request.dump());
  return results(run(session));
}

TEST(EventLoop, RequestsBetweenChangesAreAnsweredOnTheTextsAsTheyStood) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("schema.mrv", IMPORTED_SCHEMA);
  const auto uri = *os::path_to_file_url(tree.write("job.mrv", JOB_TEXT));
  // The first change puts a line above everything, the second takes it away again.
  const std::vector<std::string> texts = {JOB_TEXT, std::string("\n") + JOB_TEXT, JOB_TEXT};
  EditorSession session;
  session.editor_sends(did_open(uri, texts[0]));
  std::map<int, lsp::Json> want;
  for (size_t version = 0; version < texts.size(); ++version) {
    if (version > 0) session.editor_sends(did_change(uri, texts[version]));
    const auto requests = cursor_requests(100 * static_cast<int>(version + 1), uri);
    for (const auto& request : requests) session.editor_sends(request.dump());
    want.merge(answers_on(uri, texts[version], requests));
  }
  // All of it waits at once, so the later changes wait behind the earlier requests.
  testing_support::wait_until_queued(session, 3 + 3 * 6);
  const auto got = results(run(session));
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [id, result] : want) {
    SCOPED_TRACE(id);
    EXPECT_EQ(got.at(id), result);
  }
  // The place names another column in the second text: its answers differ from the others'.
  for (const int id : {0, 1, 2, 3, 4, 5}) {
    EXPECT_NE(want.at(100 + id), want.at(200 + id));
    EXPECT_EQ(want.at(100 + id), want.at(300 + id));
  }
}

// A change on disk that the editor reports, or that the user asks the server to read, is
// analysed at once: a configuration that now excludes an open file empties its list without
// waiting for an edit.
TEST(EventLoop, FilesReportedChangedAreAnalysedAtOnce) {
  const char* const reports[] = {
      R"({"jsonrpc":"2.0","method":"workspace/didChangeWatchedFiles","params":{"changes":[]}})",
      R"({"jsonrpc":"2.0","id":1,"method":"marvolt/refreshSnapshot"})",
  };
  for (const char* report : reports) {
    SCOPED_TRACE(report);
    TempTree tree;
    tree.write("pyproject.toml", "");
    const auto uri = *os::path_to_file_url(tree.write("orders.mrv", UNKNOWN_COLUMN_TEXT));
    LiveSession live;
    auto& session = live.session();
    live.start(multiplex::Multiplexer{});
    session.editor_sends(did_open(uri, UNKNOWN_COLUMN_TEXT));
    wait_for_publication(live, uri + " 1 @5");
    tree.write("marvolt.json", R"({"exclude": ["orders"]})");
    session.editor_sends(report);
    EXPECT_EQ(live.finish(), "ok");
    std::vector<std::string> sent;
    for (const auto& message : live.received()) {
      if (is_publication(message)) sent.push_back(publication_text(message));
    }
    EXPECT_EQ(sent, (std::vector<std::string>{uri + " 1 @5", uri + " 0"}));
  }
}

TEST(EventLoop, OpeningManyDocumentsAtOnceIsAnalysedOnce) {
  EditorSession session;
  constexpr int DOCUMENTS = 40;
  for (int n = 0; n < DOCUMENTS; ++n) {
    session.editor_sends(did_open("untitled:" + std::to_string(n), versioned_text(1)));
    if (n == DOCUMENTS / 2) session.editor_sends(symbols_of(1, "untitled:0"));
  }
  // Among the openings: a change that moves one list, and a close.
  session.editor_sends(did_change("untitled:0", versioned_text(4)));
  session.editor_sends(did_close("untitled:1"));
  testing_support::wait_until_queued(session, DOCUMENTS + 3);
  const auto sent = events(run(session));
  // Handled in order (the request sees the first text, the close clears at once), and analysed
  // once after all of them: each open document is sent its final list, once.
  std::vector<std::string> want{"answer 1 Orders1 pick", "untitled:1 0"};
  std::vector<std::string> lists;
  for (int n = 0; n < DOCUMENTS; ++n) {
    if (n != 1) lists.push_back("untitled:" + std::to_string(n) + (n == 0 ? " 1 @9" : " 1 @6"));
  }
  // The lists go out in the open documents' order, which is the order of their URIs.
  std::sort(lists.begin(), lists.end());
  want.insert(want.end(), lists.begin(), lists.end());
  EXPECT_EQ(sent, want);
}

TEST(EventLoop, OpeningAProjectsFilesAtOnceIsAnalysedOnce) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const std::string schema_v1 = "class Orders(Schema):\n    id: int\n    idd: int\n";
  const auto schema = tree.write("schema.mrv", schema_v1);
  const std::string importer =
      "from schema import Orders\n\n\ndef pick(orders: SparkFrame[Orders]):\n    return orders.select(\"idd\")\n";
  std::vector<std::string> uris;
  for (int n = 0; n < 12; ++n) {
    const auto file = tree.write("job_" + std::to_string(10 + n) + ".mrv", importer);
    uris.push_back(*os::path_to_file_url(file));
  }
  EditorSession session;
  const auto schema_uri = *os::path_to_file_url(schema);
  session.editor_sends(did_open(schema_uri, schema_v1));
  for (const auto& uri : uris) session.editor_sends(did_open(uri, importer));
  // The schema loses the column every importer selects: all of their lists change.
  session.editor_sends(did_change(schema_uri, "class Orders(Schema):\n    id: int\n"));
  testing_support::wait_until_queued(session, uris.size() + 2);
  const auto sent = events(run(session));
  std::vector<std::string> want;
  for (const auto& uri : uris) want.push_back(uri + " 1 @4");
  want.push_back(schema_uri + " 0");
  EXPECT_EQ(sent, want);
}

// Rewrites a project file, keeping its modification time (a tool that keeps times, or a clock
// coarser than the two writes).
void rewrite_keeping_time(const std::string& path, const std::string& text) {
  const auto time = std::filesystem::last_write_time(path);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::last_write_time(path, time);
}

// A file rewritten with its time kept is read again once the editor says files changed, by
// either notice: the next analysis follows the new text for the importer, and a schema name the
// file no longer declares is no duplicate any more.
TEST(EventLoop, AFileTheEditorSaysChangedIsReadAgain) {
  const std::string notices[] = {
      R"({"jsonrpc":"2.0","method":"workspace/didChangeWatchedFiles","params":{"changes":[]}})",
      R"({"jsonrpc":"2.0","id":1,"method":"marvolt/refreshSnapshot","params":null})",
  };
  for (const auto& notice : notices) {
    SCOPED_TRACE(notice);
    TempTree tree;
    tree.write("pyproject.toml", "");
    const auto schemas = tree.write("schemas.mrv", "class Orders(Schema):\n    id: int\n");
    const auto duplicate = tree.write("a_dup.mrv", "class Dup(Schema):\n    x: int\n");
    const std::string job_text =
        "from schemas import Orders\n\nclass Dup(Schema):\n    y: int\n\n\n"
        "def pick(orders: SparkFrame[Orders]):\n    return orders.select(\"idd\")\n";
    const auto job = *os::path_to_file_url(tree.write("job.mrv", job_text));
    LiveSession live;
    auto& session = live.session();
    live.start(multiplex::Multiplexer{});
    session.editor_sends(did_open(job, job_text));
    wait_for_publication(live, job + " 2 @7 @2");
    rewrite_keeping_time(schemas, "class Orders(Schema):\n    id: int\n    idd: int\n");
    rewrite_keeping_time(duplicate, "class Other(Schema):\n    x: int\n");
    session.editor_sends(notice);
    session.editor_sends(did_change(job, job_text));
    wait_for_publication(live, job + " 0");
    EXPECT_EQ(live.finish(), "ok");
  }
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
  testing_support::wait_until_queued(session, 9);
  // The requests waited with the opening: answered on its text before its analysis.
  EXPECT_EQ(run(session), "join ok\n"
                              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":null}\n"
                              "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":null}\n"
                              "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":null}\n"
                              "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":[]}\n"
                              "{\"id\":5,\"jsonrpc\":\"2.0\",\"result\":null}\n"
                              "{\"id\":6,\"jsonrpc\":\"2.0\",\"result\":null}\n"
                              "{\"error\":{\"code\":-32601,\"message\":\"marvolt-lsp doesn't yet handle "
                              "'workspace/symbol'\"},\"id\":7,\"jsonrpc\":\"2.0\"}\n" +
                              published("untitled:a"));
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

// ---- Code actions right behind an edit ------------------------------------------------------

constexpr const char* ORDERS_SCHEMA = "class Orders(Schema):\n    id: int\n    amount: double\n";

// A job selecting `column` of the imported schema, on line 4 from character 25 (the quote).
std::string selecting_job(const std::string& column) {
  return "from schema import Orders\n\n\ndef pick(orders: SparkFrame[Orders]):\n    return orders.select(\"" + column +
         "\")\n";
}

// A code action with an empty context (as some editors send), its cursor inside the job's literal.
std::string code_action_request(int id, const std::string& uri) {
  const lsp::Json at = {{"line", 4}, {"character", 27}};
  return lsp::Json{{"jsonrpc", "2.0"},
                   {"id", id},
                   {"method", "textDocument/codeAction"},
                   {"params",
                    {{"textDocument", {{"uri", uri}}},
                     {"range", {{"start", at}, {"end", at}}},
                     {"context", {{"diagnostics", lsp::Json::array()}}}}}}
      .dump();
}

std::function<bool(const lsp::Json&)> answer_to(int id) {
  return [id](const lsp::Json& message) { return message.value("id", lsp::Json()) == id && !message.contains("method"); };
}

bool publishes_for(const lsp::Json& message, const std::string& uri) {
  return is_publication(message) && message["params"]["uri"] == uri;
}

// A document whose analysis keeps the loop busy for a while, with nothing to report.
std::string busy_text() {
  std::string text;
  for (int line = 0; line < 40000; ++line) text += "v" + std::to_string(line) + " = " + std::to_string(line) + "\n";
  return text;
}

// The URIs of the project's files.
struct CodeActionProject {
  std::string schema;
  std::string job;
  std::string busy;
};

CodeActionProject code_action_project(TempTree& tree, const std::string& schema_text, const std::string& job_text) {
  tree.write("pyproject.toml", "");
  return {*os::path_to_file_url(tree.write("schema.mrv", schema_text)),
          *os::path_to_file_url(tree.write("job.mrv", job_text)), *os::path_to_file_url(tree.write("busy.mrv", ""))};
}

// What a freshly started server with the schema and the job open, in the project of `tree`, answers
// to the code action, once it has published the job's list.
lsp::Json fresh_code_action(TempTree& tree, const std::string& schema_text, const std::string& job_text) {
  const auto project = code_action_project(tree, schema_text, job_text);
  LiveSession live;
  live.start(multiplex::Multiplexer{});
  live.session().editor_sends(did_open(project.schema, schema_text));
  live.session().editor_sends(did_open(project.job, job_text));
  live.wait_for([&](const lsp::Json& message) { return publishes_for(message, project.job); });
  live.session().editor_sends(code_action_request(1, project.job));
  auto answer = live.wait_for(answer_to(1));
  EXPECT_EQ(live.finish(), "ok");
  return answer["result"];
}

// An editor that sends no context diagnostics asks for code actions right after an edit, while
// the loop is still busy: the edit and the request wait together, the analysis the edit owes has
// not run, and the list last published is of the text before the edit. The answer is the one a
// fresh server gives on the texts the request was asked on, whether a later change waits behind
// it or not: the fix for the name just mistyped, and none for a name the schema just gained.
TEST(EventLoop, CodeActionsReadTheFindingsOfTheTextsTheyAreAskedOn) {
  struct Case {
    const char* name;
    std::string job_before;
    bool edits_schema;  // else the job
    std::string edited;
    size_t fixes;  // what a fresh server offers on the edited texts
  };
  const std::string gained = std::string(ORDERS_SCHEMA) + "    amout: double\n";
  const Case cases[] = {
      {"a column name mistyped", selecting_job("amount"), false, selecting_job("amout"), 1},
      {"a column the schema gains", selecting_job("amout"), true, gained, 0},
  };
  for (const auto& c : cases) {
    for (const bool change_waits_behind : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (change_waits_behind ? ", a change behind it" : ""));
      const std::string schema_after = c.edits_schema ? c.edited : ORDERS_SCHEMA;
      const std::string job_after = c.edits_schema ? c.job_before : c.edited;
      TempTree tree;
      const auto project = code_action_project(tree, ORDERS_SCHEMA, c.job_before);
      LiveSession live;
      auto& session = live.session();
      live.start(multiplex::Multiplexer{});
      session.editor_sends(did_open(project.schema, ORDERS_SCHEMA));
      session.editor_sends(did_open(project.job, c.job_before));
      // The job's list for the text before the edit is out.
      live.wait_for([&](const lsp::Json& message) {
        return publishes_for(message, project.job) && message["params"]["diagnostics"].size() == 1 - c.fixes;
      });
      // The loop takes a long analysis; the edit and the request come meanwhile.
      session.editor_sends(did_open(project.busy, busy_text()));
      testing_support::wait_until_queued(session, 0);
      session.editor_sends(did_change(c.edits_schema ? project.schema : project.job, c.edited));
      session.editor_sends(code_action_request(2, project.job));
      if (change_waits_behind) session.editor_sends(did_change(project.job, "\n" + job_after));
      const auto got = live.wait_for(answer_to(2));
      EXPECT_EQ(live.finish(), "ok");
      const auto want = fresh_code_action(tree, schema_after, job_after);
      EXPECT_EQ(want.size(), c.fixes) << want.dump();
      EXPECT_EQ(got["result"], want);
    }
  }
}

// ---- The child's lists of closed documents -----------------------------------------------------

// The child's list for `uri` (a pointer into the message it reacts to, or a URI): one diagnostic
// with `message` on line `line` of its copy.
lsp::Json child_list(const std::string& uri, const std::string& message, int line) {
  const lsp::Json at = {{"line", line}, {"character", 0}};
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params",
           {{"uri", uri},
            {"diagnostics", lsp::Json::array({{{"range", {{"start", at}, {"end", at}}}, {"message", message}}})}}}};
}

// The messages of each list published for `uri`, in order.
std::vector<std::vector<std::string>> published_messages(const std::vector<lsp::Json>& received, const std::string& uri) {
  std::vector<std::vector<std::string>> lists;
  for (const auto& message : received) {
    if (!publishes_for(message, uri)) continue;
    auto& list = lists.emplace_back();
    for (const auto& diagnostic : message["params"]["diagnostics"]) list.push_back(diagnostic["message"]);
  }
  return lists;
}

std::string hover_at_start(int id, const std::string& uri) {
  return lsp::Json{{"jsonrpc", "2.0"},
                   {"id", id},
                   {"method", "textDocument/hover"},
                   {"params", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 0}}}}}}
      .dump();
}

bool holds_message(const std::vector<std::string>& list, const std::string& message) {
  return std::find(list.begin(), list.end(), message) != list.end();
}

// The child knows an opened document only as the rewritten copy it was sent. A list it sends
// for one after the close (late, or after the editor closed everything) is of a text nobody
// shows: nothing of it reaches the editor, where nothing would ever clear it, until the document
// is opened again. A list for a file the child reads from disk itself is relayed as it comes.
TEST(EventLoop, ChildListsOfClosedDocumentsAreNotPublished) {
  const std::string disk = "file:///elsewhere/read_from_disk.py";
  LiveSession live;
  auto& session = live.session();
  auto mux = multiplex::testing::with_fake_child(
      {"when:textDocument/didOpen:send:" +
           child_list("$(/params/textDocument/uri)", "while open v$(/params/textDocument/version)", 21).dump(),
       "when:textDocument/didClose:send:" + child_list("$(/params/textDocument/uri)", "late", 30).dump(),
       "when:textDocument/didClose:send:" + child_list(disk, "from disk", 3).dump(), "serve"},
      session.inbox);
  const std::vector<std::string> uris = {"untitled:a", "untitled:b"};
  for (const auto& uri : uris) session.editor_sends(did_open(uri, "x = 1\n"));
  live.start(std::move(mux));
  for (const auto& uri : uris) {
    live.wait_for([&](const lsp::Json& message) {
      return publishes_for(message, uri) && holds_message(published_messages({message}, uri).front(), "while open v1");
    });
  }
  // Everything closed at once; the child answers the hover behind its lists, so they have been
  // handled when the answer comes.
  for (const auto& uri : uris) session.editor_sends(did_close(uri));
  session.editor_sends(hover_at_start(1, "untitled:a"));
  live.wait_for(answer_to(1));
  // Opened again: the child's lists count again.
  auto reopen = lsp::Json::parse(did_open("untitled:a", "x = 1\n"));
  reopen["params"]["textDocument"]["version"] = 2;
  session.editor_sends(reopen.dump());
  live.wait_for([&](const lsp::Json& message) {
    return publishes_for(message, "untitled:a") &&
           holds_message(published_messages({message}, "untitled:a").front(), "while open v2");
  });
  EXPECT_EQ(live.finish(), "ok");
  const auto received = live.received();
  for (const auto& uri : uris) {
    SCOPED_TRACE(uri);
    const auto lists = published_messages(received, uri);
    for (const auto& list : lists) EXPECT_FALSE(holds_message(list, "late"));
    // Up to its close: the own list and the child's, moved onto the document; then the cleared list.
    const auto cleared = std::find(lists.begin() + 1, lists.end(), std::vector<std::string>{});
    ASSERT_NE(cleared, lists.end());
    EXPECT_EQ(*(cleared - 1), std::vector<std::string>{"while open v1"});
    if (uri == "untitled:b") {
      EXPECT_EQ(cleared + 1, lists.end());
    } else {
      EXPECT_EQ(lists.back(), std::vector<std::string>{"while open v2"});
    }
  }
  // The file read from disk: published as the child sent it (the second list repeats the first).
  std::vector<lsp::Json> from_disk;
  for (const auto& message : received) {
    if (publishes_for(message, disk)) from_disk.push_back(message["params"]["diagnostics"]);
  }
  ASSERT_EQ(from_disk.size(), 1u);
  ASSERT_EQ(from_disk.front().size(), 1u);
  EXPECT_EQ(from_disk.front()[0]["message"], "from disk");
  EXPECT_EQ(from_disk.front()[0]["range"]["start"]["line"], 3);
}

TEST(EventLoop, ConfigurationSections) {
  EXPECT_EQ(config_request_sections(parse(R"([{"section":"python"},{"scopeUri":"x"},3,{"section":5},{"section":""}])")),
            (std::vector<std::string>{"python", "", "", "", ""}));
  EXPECT_TRUE(config_request_sections(parse(R"({"section":"python"})")).empty());
}

}  // namespace
}  // namespace event_loop_test
}  // namespace marvolt::core
