/*
 * Checks start_child_server, which starts the child and sends it an "initialize" request with id
 * "marvolt-child-init" and params from child_initialize_params. It then waits, up to a timeout,
 * for the matching answer, passing over the child's other messages, and then sends "initialized".
 * On success, mux.child is set and child_capabilities comes from the answer. On failure, no child
 * is kept, and a child still running is moved to child_ending. The file also checks when the
 * server itself answers the child's configuration requests.
 */
#include "server/multiplex/handshake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "tests/support/fake_child.h"
#include "tests/support/processes.h"

namespace marvolt::multiplex {
namespace handshake_test {
namespace {

using namespace testing;
using lsp::Json;
using namespace std::chrono_literals;

// A lookup that finds nothing, so only the command passed in can start a child.
const ExecutableLookup NOTHING_INSTALLED = [](std::string_view) { return false; };

// Editor params that declare both pull-diagnostic capabilities and workspace configuration.
Json editor_params() {
  return Json::parse(R"({
    "processId": 12,
    "rootUri": "file:///w",
    "initializationOptions": {"typeCheckingMode": "strict", "pythonServer": {"command": "x"}},
    "capabilities": {
      "textDocument": {"diagnostic": {"dynamicRegistration": true}, "publishDiagnostics": {}, "hover": {}},
      "workspace": {"diagnostics": {"refreshSupport": true}, "configuration": true}
    }
  })");
}

// Starts a fake child running the given steps, with the editor params above.
Multiplexer start_fake(std::vector<std::string> steps, const std::shared_ptr<lsp::Inbox>& inbox,
                       std::chrono::milliseconds timeout = CHILD_INITIALIZE_TIMEOUT) {
  return start_child_server(fake_child(std::move(steps)), NOTHING_INSTALLED, editor_params(), inbox, timeout);
}

TEST(ChildHandshake, ParamsLoseThePullDiagnosticsCapabilitiesAndDeclareConfiguration) {
  struct Case {
    const char* name;
    const char* params;
    const char* want;
  };
  // Both textDocument.diagnostic and workspace.diagnostics are removed, and
  // workspace.configuration is forced to true. A missing or non-object capabilities or workspace
  // entry is replaced. Names elsewhere and a non-object textDocument are kept, and non-object
  // params come back unchanged.
  const Case cases[] = {
      {"both removed", R"({"capabilities":{"textDocument":{"diagnostic":{},"hover":{},"publishDiagnostics":{}},
                           "workspace":{"diagnostics":{},"configuration":true}},"x":1})",
       R"({"capabilities":{"textDocument":{"hover":{},"publishDiagnostics":{}},"workspace":{"configuration":true}},"x":1})"},
      {"no capabilities", R"({"rootUri":null})",
       R"({"rootUri":null,"capabilities":{"workspace":{"configuration":true}}})"},
      {"textDocument not an object", R"({"capabilities":{"textDocument":[1],"workspace":null}})",
       R"({"capabilities":{"textDocument":[1],"workspace":{"configuration":true}}})"},
      {"names elsewhere kept", R"({"capabilities":{"diagnostic":1,"window":{"diagnostics":2}}})",
       R"({"capabilities":{"diagnostic":1,"window":{"diagnostics":2},"workspace":{"configuration":true}}})"},
      {"configuration declared false", R"({"capabilities":{"workspace":{"configuration":false,"applyEdit":true}}})",
       R"({"capabilities":{"workspace":{"configuration":true,"applyEdit":true}}})"},
      {"capabilities not an object", R"({"capabilities":7})", R"({"capabilities":{"workspace":{"configuration":true}}})"},
      {"params not an object", "null", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(child_initialize_params(Json::parse(c.params)), Json::parse(c.want));
  }
  // The params are changed in a copy; the caller's value is left as it was.
  const Json original = editor_params();
  Json copy = original;
  (void)child_initialize_params(copy);
  EXPECT_EQ(copy, original);
}

TEST(ChildHandshake, EditorDeclaresConfigurationOnlyWithTrue) {
  struct Case {
    const char* name;
    const char* params;
    bool want;
  };
  const Case cases[] = {
      {"declared", R"({"capabilities":{"workspace":{"configuration":true}}})", true},
      {"declared false", R"({"capabilities":{"workspace":{"configuration":false}}})", false},
      {"not a boolean", R"({"capabilities":{"workspace":{"configuration":1}}})", false},
      {"no workspace", R"({"capabilities":{}})", false},
      {"no params", "null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(editor_declares_configuration(Json::parse(c.params)), c.want);
  }
}

TEST(ChildHandshake, TheServerAnswersConfigurationOnlyForAnEditorThatCannot) {
  // Read the initialize request, answer it, then read initialized.
  const auto steps = std::vector<std::string>{"read", R"(answer:{"capabilities":{}})", "read"};
  auto declaring = start_fake(steps, new_inbox());
  ASSERT_TRUE(declaring.child);
  EXPECT_FALSE(declaring.answers_configuration);

  // An editor that cannot answer configuration itself makes the server answer it. The child is
  // told it may ask either way.
  Json silent_editor = editor_params();
  silent_editor["capabilities"]["workspace"].erase("configuration");
  auto inbox = new_inbox();
  auto mux = start_child_server(fake_child({"read", R"(answer:{"capabilities":{}})", "read", "echo"}), NOTHING_INSTALLED,
                                silent_editor, inbox);
  ASSERT_TRUE(mux.child);
  EXPECT_TRUE(mux.answers_configuration);
  const Json received = received_by_child(*inbox);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0]["params"]["capabilities"]["workspace"]["configuration"], true)
      << "the child is told it may ask for its settings";
}

TEST(ChildHandshake, CompletesPastTheChildsOtherMessages) {
  auto inbox = new_inbox();
  // Passed over before the real answer: a log notification; the child's own request, which is
  // neither answered nor recorded; and a response with id 1, which does not match
  // marvolt-child-init. Only the matching answer's capabilities are kept, without serverInfo.
  auto mux = start_fake({"read",
                         R"(send:{"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"hi"}})",
                         R"(send:{"jsonrpc":"2.0","id":5,"method":"window/workDoneProgress/create","params":{}})",
                         R"(send:{"jsonrpc":"2.0","id":1,"result":{"capabilities":{"wrong":true}}})",
                         R"(answer:{"capabilities":{"hoverProvider":true},"serverInfo":{"name":"fake"}})", "read",
                         "echo"},
                        inbox);
  ASSERT_TRUE(mux.child);
  EXPECT_EQ(mux.child_capabilities, Json({{"hoverProvider", true}}));
  EXPECT_EQ(mux.request_counter, 0u);
  EXPECT_EQ(mux.child_request_counter, 0u);
  EXPECT_TRUE(mux.pending.empty());
  EXPECT_TRUE(mux.child_requests.empty());

  // The child's own request got no reply: the second message it read is `initialized`.
  const Json received = received_by_child(*inbox);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], Json({{"jsonrpc", "2.0"},
                               {"id", "marvolt-child-init"},
                               {"method", "initialize"},
                               {"params", child_initialize_params(editor_params())}}));
  EXPECT_FALSE(received[0].contains("/params/capabilities/textDocument/diagnostic"_json_pointer));
  EXPECT_EQ(received[1], Json({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}}));
}

TEST(ChildHandshake, AnswerWithoutCapabilitiesKeepsTheChild) {
  auto inbox = new_inbox();
  // An answer without capabilities still keeps the child, with null capabilities.
  auto mux = start_fake({"read", R"(answer:{"serverInfo":{}})", "read", "echo"}, inbox);
  ASSERT_TRUE(mux.child);
  EXPECT_TRUE(mux.child_capabilities.is_null());
  EXPECT_EQ(received_by_child(*inbox).size(), 2u);
}

TEST(ChildHandshake, ErrorAnswerKeepsTheChildAndSendsInitialized) {
  auto inbox = new_inbox();
  // An error answer still counts as the end of the handshake.
  auto mux = start_fake({"read", R"(fail:{"code":-32603,"message":"no"})", "read", "echo"}, inbox);
  ASSERT_TRUE(mux.child);
  EXPECT_TRUE(mux.child_capabilities.is_null());
  const Json received = received_by_child(*inbox);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1]["method"], "initialized");
}

TEST(ChildHandshake, FailuresLeaveNoChild) {
  struct Case {
    const char* name;
    std::optional<ChildCommand> command;
  };
  // A missing command, a missing program, an early exit or unframeable output each leave no child
  // and null capabilities.
  const Case cases[] = {
      {"no command found", std::nullopt},
      {"program missing", ChildCommand{"/nonexistent/marvolt-child", {"--stdio"}}},
      {"exits before answering", fake_child({"read", "exit:0"})},
      {"output that cannot be framed", fake_child({"read", "raw:garbage\\r\\n\\r\\n"})},
      {"exits without reading", fake_child({"exit:3"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mux = start_child_server(c.command, NOTHING_INSTALLED, editor_params(), new_inbox());
    EXPECT_FALSE(mux.child);
    EXPECT_TRUE(mux.child_capabilities.is_null());
  }
}

// Given up when its time is out, or at once when the server is asked to stop; the child started
// is being ended, and is gone once the Multiplexer is.
TEST(ChildHandshake, ChildThatNeverAnswersIsGivenUp) {
  struct Case {
    const char* name;
    std::chrono::milliseconds timeout;
    bool stop_signal;
  };
  const Case cases[] = {
      {"out of time", 100ms, false},
      // A wait that the signal did not end would end the test by its own time limit.
      {"asked to stop", std::chrono::hours(1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto inbox = new_inbox();
    // The stop is recorded before the start, so the one-hour wait ends at once.
    if (c.stop_signal) inbox->interrupt(SIGTERM);
    auto mux = start_fake({"read", "sleep:600000"}, inbox, c.timeout);
    EXPECT_FALSE(mux.child);
    EXPECT_TRUE(mux.child_capabilities.is_null());
    ASSERT_TRUE(mux.child_ending && mux.child_ending->process);
    const int pid = mux.child_ending->process->pid();
    // Replacing the multiplexer destroys the ending child, after which its process no longer
    // exists.
    mux = Multiplexer{};
    EXPECT_EQ(testing_support::process_state(pid), std::nullopt);
  }
}

TEST(ChildHandshake, EditorMessagesWaitInTheInbox) {
  auto inbox = new_inbox();
  // The editor's message, queued before the start, is still in the inbox afterwards. The handshake
  // reads only the child's lane.
  ASSERT_TRUE(inbox->push_editor(lsp::Notification{"initialized", nullptr}));
  auto mux = start_fake({"read", R"(answer:{"capabilities":{}})"}, inbox);
  ASSERT_TRUE(mux.child);
  EXPECT_EQ(mux.child_capabilities, Json::object());
  auto event = inbox->receive_from(lsp::Lane::Editor, os::steady_now());
  ASSERT_TRUE(std::holds_alternative<lsp::FromEditor>(event));
}

}  // namespace
}  // namespace handshake_test
}  // namespace marvolt::multiplex
