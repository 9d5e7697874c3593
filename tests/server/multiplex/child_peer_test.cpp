// The link against the real pyright language server that scripts/setup installs: the shadow
// text must be a document pyright accepts, and a forwarded hover must come back answered.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server/multiplex/documents.h"
#include "server/multiplex/forwarding.h"
#include "server/multiplex/handshake.h"
#include "server/multiplex/shadow_text.h"
#include "tests/support/fake_child.h"

namespace marvolt::multiplex {
namespace child_peer_test {
namespace {

using namespace testing;
using lsp::Json;
using namespace std::chrono_literals;

// The budget for the whole hover-and-diagnostics exchange below, separate from the 60-second limit
// given to the handshake.
constexpr std::chrono::seconds PEER_WAIT{120};

// Resolved under the source tree, so the test asserts the file exists before starting it and names
// the setup script when it is absent.
std::string pyright_langserver() {
  return std::string(MARVOLT_SOURCE_DIR) + "/.cache/peers/pyright/node_modules/.bin/pyright-langserver";
}

// Initialize parameters as an editor would send them. The configuration capability makes pyright
// send workspace/configuration requests, which the loop below has to answer.
Json editor_params() {
  return Json::parse(R"({
    "processId": null,
    "rootUri": null,
    "capabilities": {
      "textDocument": {"hover": {"contentFormat": ["markdown", "plaintext"]}, "diagnostic": {},
                       "publishDiagnostics": {}},
      "workspace": {"configuration": true, "diagnostics": {"refreshSupport": true}}
    }
  })");
}

// Answers what pyright asks of its client: no settings, no progress, no registrations.
void answer_child_request(Multiplexer& mux, const Json& request) {
  // Any request other than workspace/configuration gets a null result.
  Json result = nullptr;
  if (request["method"] == "workspace/configuration") {
    const Json* items = lsp::find_pointer(request, "/params/items");
    result = Json::array();
    // One null per requested item, so pyright falls back to its defaults; absent or non-array
    // items yield an empty array.
    for (size_t i = 0; items && items->is_array() && i < items->size(); ++i) result.push_back(nullptr);
  }
  reply_to_child(mux, request["id"], std::move(result), std::nullopt);
}

// Each pointer is checked before it is dereferenced, so a message without a method or uri simply
// does not match.
bool is_diagnostics_of(const Json& message, const std::string& uri) {
  const Json* method = lsp::find_pointer(message, "/method");
  const Json* document = lsp::find_pointer(message, "/params/uri");
  return method && *method == "textDocument/publishDiagnostics" && document && *document == uri &&
         lsp::find_pointer(message, "/params/diagnostics");
}

TEST(ChildPeer, PyrightAnswersAForwardedHoverOnTheShadowText) {
  const std::string program = pyright_langserver();
  ASSERT_TRUE(std::filesystem::exists(program)) << program << " is missing: run scripts/setup";

  auto inbox = new_inbox();
  // The handshake must finish within 60 seconds, and the callback answers false for every string
  // it is given.
  Multiplexer mux = start_child_server(
      ChildCommand{program, {"--stdio"}}, [](std::string_view) { return false; }, editor_params(), inbox, 60s);
  // An empty child means the initialize exchange did not complete.
  ASSERT_TRUE(mux.child) << "pyright did not complete the initialize handshake";
  const Json* hover_provider = lsp::find_pointer(mux.child_capabilities, "/hoverProvider");
  EXPECT_TRUE(hover_provider && (hover_provider->is_object() || *hover_provider == true))
      << mux.child_capabilities.dump();

  const std::string uri = "file:///marvolt-peer-test/doc.mrv";
  const std::string text =
      "from __future__ import annotations\n"
      "\n"
      "def greet(name: str) -> str:\n"
      "    return name\n"
      "\n"
      "value = greet(\"x\")\n"
      "frame: SparkFrame[Schema] = SparkFrame()\n";
  // The document is opened under the "python" language id so that pyright analyses its shadow
  // text.
  forward_did_open(mux, uri, "python", 1, text);

  // The cursor on "greet" in document line 5, moved into the shadow text.
  Json params = {{"textDocument", {{"uri", uri}}},
                 {"position", {{"line", 5 + SHADOW_PREFIX_LINES}, {"character", 9}}}};
  // Character 9 falls inside "greet" in "value = greet(...)". A forwarded request is Deferred and
  // is recorded as pending under an id built from the editor's id 1.
  ASSERT_EQ(forward_request(mux, 1, "textDocument/hover", std::move(params), nullptr, shadow_layout(text)),
            ForwardOutcome(Deferred{}));
  ASSERT_TRUE(mux.pending.contains("marvolt-req-1"));

  std::optional<Json> hover;
  std::optional<Json> diagnostics;
  const auto give_up = os::steady_now() + PEER_WAIT;
  // Pyright may send requests, diagnostics and the hover answer in any order, so the loop runs
  // until both have arrived or the wait runs out.
  while (!hover || !diagnostics) {
    auto event = inbox->receive_from(lsp::Lane::Child, give_up);
    auto* received = std::get_if<lsp::FromChild>(&event);
    ASSERT_TRUE(received) << "pyright stopped or went quiet before answering";
    const Json& message = received->value;
    // A message with both a method and an id is a request from pyright; it must be answered or
    // pyright may keep waiting.
    if (message.contains("method") && message.contains("id")) {
      answer_child_request(mux, message);
    } else if (message.contains("id") && message["id"] == "marvolt-req-1") {
      // The pending record keeps the editor's id and the shadow layout, which together let the
      // answer be mapped back to the editor's request.
      const auto pending = take_pending(mux, "marvolt-req-1");
      ASSERT_TRUE(pending);
      EXPECT_EQ(pending->editor_id, lsp::RequestId(1));
      EXPECT_EQ(pending->layout, shadow_layout(text));
      const Json* result = lsp::find_pointer(message, "/result");
      // A response without a result becomes null, which the object check below rejects.
      hover = result ? *result : Json();
    } else if (is_diagnostics_of(message, uri)) {
      diagnostics = *lsp::find_pointer(message, "/params/diagnostics");
    }
  }

  ASSERT_TRUE(hover->is_object()) << hover->dump();
  const Json* contents = lsp::find_pointer(*hover, "/contents/value");
  ASSERT_TRUE(contents && contents->is_string()) << hover->dump();
  EXPECT_NE(contents->get<std::string>().find("greet"), std::string::npos) << contents->dump();
  const Json* line = lsp::find_pointer(*hover, "/range/start/line");
  ASSERT_TRUE(line) << hover->dump();
  // The raw child message is read here, so its range is still in shadow-text lines, that is, 5 +
  // SHADOW_PREFIX_LINES.
  EXPECT_EQ(*line, 5 + SHADOW_PREFIX_LINES);
  // The merged future import ahead of the stub, and the stub's classes, leave pyright nothing
  // to complain about.
  EXPECT_EQ(*diagnostics, Json::array()) << diagnostics->dump();

  // Ends the child started by this test.
  let_child_go(mux);
}

}  // namespace
}  // namespace child_peer_test
}  // namespace marvolt::multiplex
