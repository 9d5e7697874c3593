/*
 * Tests the server's entry: the capabilities it declares of its own, the initialize answer, how
 * initialization options become a child command and a type-checking mode, and the watch
 * registration it may send. ServerRun then drives a whole run_server over two pipes as an editor
 * would: its constructor starts the server on a thread, editor_sends writes framed messages, next
 * reads the server's frames, and finish closes the editor's input, drains what is left and joins.
 */
#include "server/core/entry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/lsp/framing.h"
#include "platform/os/io.h"
#include "platform/os/thread.h"

namespace marvolt::core {
namespace entry_test {
namespace {

// A text that parse_json rejects makes std::get throw std::bad_variant_access, which fails the
// test.
lsp::Json parse(const std::string& text) { return std::get<lsp::Json>(lsp::parse_json(text)); }

TEST(Entry, OwnCapabilitiesExactly) {
  EXPECT_EQ(lsp::dump_json(own_capabilities()),
            R"({"codeActionProvider":true,"completionProvider":{"triggerCharacters":["\"",".","["]},)"
            R"("definitionProvider":true,"documentSymbolProvider":true,"hoverProvider":true,)"
            R"("referencesProvider":true,"renameProvider":{"prepareProvider":true},"textDocumentSync":1})");
  // The object given here comes back under "capabilities" as it is, beside the fixed serverInfo.
  EXPECT_EQ(lsp::dump_json(initialize_result(lsp::Json::object())),
            R"({"capabilities":{},"serverInfo":{"name":"marvolt-lsp","version":"1.16.0"}})");
}

TEST(Entry, InitializationOptions) {
  struct Case {
    const char* name;
    const char* params;
    std::optional<multiplex::ChildCommand> command;
    uint8_t mode;
  };
  using Command = multiplex::ChildCommand;
  // Modes map off, basic, standard and strict to 0 to 3, and anything else, capitalised or padded
  // text or a number, to 2. A command is trimmed, args default to "--stdio" and keep only texts; a
  // blank or non-object pythonServer gives no command even when pythonServerPath is set.
  const Case cases[] = {
      {"no options", R"({"capabilities":{}})", std::nullopt, 2},
      {"params not an object", "null", std::nullopt, 2},
      {"options not an object", R"({"initializationOptions":"strict"})", std::nullopt, 2},
      {"trimmed command, default args", R"({"initializationOptions":{"pythonServer":{"command":"  pyls \t"}}})",
       Command{"pyls", {"--stdio"}}, 2},
      {"empty args", R"({"initializationOptions":{"pythonServer":{"command":"pyls","args":[]}}})",
       Command{"pyls", {}}, 2},
      {"string args only", R"({"initializationOptions":{"pythonServer":{"command":"pyls","args":["--stdio",5,"-v"]}}})",
       Command{"pyls", {"--stdio", "-v"}}, 2},
      {"blank command shadows the path",
       R"({"initializationOptions":{"pythonServer":{"command":"  "},"pythonServerPath":"/bin/pyls"}})",
       std::nullopt, 2},
      {"server as a string", R"({"initializationOptions":{"pythonServer":"pyls","pythonServerPath":"/bin/pyls"}})",
       std::nullopt, 2},
      {"path alone", R"({"initializationOptions":{"pythonServerPath":" /bin/pyls "}})",
       Command{"/bin/pyls", {"--stdio"}}, 2},
      {"mode off", R"({"initializationOptions":{"typeCheckingMode":"off"}})", std::nullopt, 0},
      {"mode basic", R"({"initializationOptions":{"typeCheckingMode":"basic"}})", std::nullopt, 1},
      {"mode strict", R"({"initializationOptions":{"typeCheckingMode":"strict"}})", std::nullopt, 3},
      {"mode with capital", R"({"initializationOptions":{"typeCheckingMode":"Strict"}})", std::nullopt, 2},
      {"mode with blank", R"({"initializationOptions":{"typeCheckingMode":" strict"}})", std::nullopt, 2},
      {"mode standard", R"({"initializationOptions":{"typeCheckingMode":"standard"}})", std::nullopt, 2},
      {"mode not a text", R"({"initializationOptions":{"typeCheckingMode":3}})", std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = read_initialization_options(parse(c.params));
    EXPECT_EQ(options.child_command, c.command);
    // Compared by the enum's underlying value, so the cases can name modes as plain numbers.
    EXPECT_EQ(static_cast<uint8_t>(options.type_checking_mode), c.mode);
  }
}

TEST(Entry, WatchRegistration) {
  EXPECT_TRUE(allows_watch_registration(
      parse(R"({"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":true}}}})")));
  // Only a JSON true allows it; the text "true" does not.
  EXPECT_FALSE(allows_watch_registration(
      parse(R"({"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":"true"}}}})")));
  EXPECT_FALSE(allows_watch_registration(parse(R"({"capabilities":{}})")));
  EXPECT_EQ(lsp::render_message(watch_registration_request()),
            R"({"id":"marvolt-register-watch-mrv","jsonrpc":"2.0","method":"client/registerCapability",)"
            R"("params":{"registrations":[{"id":"marvolt-watch-mrv","method":"workspace/didChangeWatchedFiles",)"
            R"("registerOptions":{"watchers":[{"globPattern":"**/*.mrv"}]}}]}})");
}

// The editor's side of a whole server run over two pipes; the server closes its output when it
// ends, so reading it never outlasts the run.
struct ServerRun {
  // Both pipes are made as the fixture is built; a failed make_pipe throws here through std::get.
  os::Pipe to_server = std::get<os::Pipe>(os::make_pipe());
  os::Pipe from_server = std::get<os::Pipe>(os::make_pipe());
  std::string status;
  std::thread server;
  lsp::FrameReader output{[fd = from_server.read_end.get()](std::span<char> buffer) { return os::read_some(fd, buffer); },
                          lsp::LengthHeader::ExactCase};

  ServerRun() {
    // Resetting the server's write end once run_server returns is what lets the reader see the end
    // of output; without it next() would block forever.
    server = std::thread([this] {
      const auto ended = run_server(to_server.read_end.get(), from_server.write_end.get());
      status = ended.ok() ? "ok" : ended.error().text;
      from_server.write_end.reset();
    });
  }
  // The editor's input is closed before joining, so run_server sees the end of its input and
  // returns; joining first would hang.
  ~ServerRun() {
    to_server.write_end.reset();
    if (server.joinable()) server.join();
  }
  ServerRun(const ServerRun&) = delete;
  ServerRun& operator=(const ServerRun&) = delete;

  // ASSERT_TRUE here returns from this function only, so the test goes on after a failed write.
  void editor_sends(std::string_view json) {
    ASSERT_TRUE(std::holds_alternative<std::monostate>(
        os::write_all(to_server.write_end.get(), lsp::encode_frame(lsp::Json::parse(json)))));
  }
  // The next message the server wrote; null once its output ended.
  lsp::Json next() {
    auto read = output.read_json();
    // Anything other than a message, the end of output or a read error, is mapped to null, which
    // finish takes as the end.
    if (auto* value = std::get_if<lsp::Json>(&read)) return std::move(*value);
    return nullptr;
  }
  // Ends the editor's input; every message the server wrote after those read, and its status.
  std::vector<lsp::Json> finish() {
    // Closed before draining, so the server ends and its output closes; the join then cannot
    // block.
    to_server.write_end.reset();
    std::vector<lsp::Json> rest;
    for (auto message = next(); !message.is_null(); message = next()) rest.push_back(std::move(message));
    server.join();
    return rest;
  }
};

bool stop_signals_watched() {
  struct sigaction action {};
  ::sigaction(SIGTERM, nullptr, &action);
  return action.sa_handler != SIG_DFL;
}

// "diagnostics {codes}", "answer {id}" or "answer {id} null", "end" for the end of the output.
std::string described(const lsp::Json& message) {
  if (message.is_null()) return "end";
  if (message.value("method", "") == "textDocument/publishDiagnostics") {
    std::string codes;
    for (const auto& diagnostic : message["params"]["diagnostics"]) codes += " " + diagnostic.value("code", "");
    return "diagnostics" + codes;
  }
  // A missing or null result marks the answer " null"; the id is dumped as JSON, so the number 1
  // reads "answer 1" and shutdown's reads "answer 3 null".
  const bool null = !message.contains("result") || message["result"].is_null();
  return "answer " + message.value("id", lsp::Json()).dump() + (null ? " null" : "");
}

// The last line selects column "b", which class A does not declare; the run expects one
// unknownColumn diagnostic for it.
constexpr const char* OPEN_ONE_FINDING =
    R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"untitled:a.mrv",)"
    R"("languageId":"python","version":1,"text":"from marvolt import Schema, SparkFrame\n\n\n)"
    R"(class A(Schema):\n    a: int\n\n\ndef f(df: SparkFrame[A]):\n)"
    R"(    return df.select(\"b\")\n"}}})";

// Where the system leaves room for the reader and the writer alone, those two get it: the server
// answers, publishes and ends as usual, without the watch of stop signals (SIGTERM keeps its
// default action) and without analysis workers.
TEST(Entry, ServesWithRoomForTheReaderAndWriterAlone) {
  // Declared before run, so it is destroyed only after ServerRun has joined the server thread.
  const os::RefuseThreadStarts refuse(2);
  ServerRun run;
  std::vector<std::string> seen;
  // The child command names a path that is not expected to exist, so the run goes on without a
  // child.
  run.editor_sends(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},)"
                   R"("initializationOptions":{"pythonServer":{"command":"/nonexistent/marvolt-no-child"}}}})");
  seen.push_back(described(run.next()));
  // Checked only once the initialize answer has arrived.
  EXPECT_FALSE(stop_signals_watched());
  run.editor_sends(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  run.editor_sends(OPEN_ONE_FINDING);
  seen.push_back(described(run.next()));
  run.editor_sends(R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{)"
                   R"("textDocument":{"uri":"untitled:a.mrv"},"position":{"line":3,"character":7}}})");
  // No message is read after the hover; its answer is expected among those finish collects, ahead
  // of shutdown's.
  run.editor_sends(R"({"jsonrpc":"2.0","id":3,"method":"shutdown"})");
  run.editor_sends(R"({"jsonrpc":"2.0","method":"exit"})");
  for (const auto& message : run.finish()) seen.push_back(described(message));
  EXPECT_EQ(seen, (std::vector<std::string>{"answer 1", "diagnostics unknownColumn", "answer 2", "answer 3 null"}));
  // Read after finish joined the server thread, so status is no longer being written.
  EXPECT_EQ(run.status, "ok");
}

}  // namespace
}  // namespace entry_test
}  // namespace marvolt::core
