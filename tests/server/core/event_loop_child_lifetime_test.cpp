// The child's life against the loop's: a child that is lost while the loop runs is ended and
// reaped at once, and on every way out of the loop (shutdown and exit, the end of the editor's
// input, a fatal error) the child is ended and waited for before the loop returns.
#include "server/core/event_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_child.h"
#include "tests/support/live_session.h"
#include "tests/support/processes.h"

namespace marvolt::core {
namespace child_lifetime {

using lsp::Json;
using testing_support::becomes_gone;
using testing_support::LiveSession;
using testing_support::process_state;

enum class WayOut { ShutdownAndExit, EndOfInput, FatalError };

const char* way_out_name(WayOut way) {
  switch (way) {
    case WayOut::ShutdownAndExit:
      return "shutdown and exit";
    case WayOut::EndOfInput:
      return "the end of the editor's input";
    case WayOut::FatalError:
      return "a fatal error";
  }
  return "";
}

// Sends what takes the loop out `way`; true when the loop should end with success.
bool leave(LiveSession& live, WayOut way) {
  auto& session = live.session();
  switch (way) {
    case WayOut::ShutdownAndExit:
      session.editor_sends(R"({"jsonrpc":"2.0","id":9,"method":"shutdown"})");
      session.editor_sends(R"({"jsonrpc":"2.0","method":"exit"})");
      return true;
    case WayOut::EndOfInput:
      return true;
    case WayOut::FatalError:
      session.editor_sends(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{}})");
      return false;
  }
  return false;
}

std::string open_document() {
  return R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"untitled:a","languageId":"python","version":1,"text":"x = 1\n"}}})";
}

const char* const HOVER_REQUEST =
    R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{"textDocument":{"uri":"untitled:a"},"position":{"line":0,"character":0}}})";

bool tells_of_lost_child(const Json& message) { return message.value("method", "") == "window/showMessage"; }

struct Case {
  const char* name;
  std::vector<std::string> steps;
  bool lost;         // the loop loses it while it runs (and must not keep it running or a zombie)
  bool drops_input;  // it closes its input as it starts: the loop's first write fails
};

const Case CHILDREN[] = {
    // Its input is gone, so the server's first write fails, yet it keeps running and ignores
    // SIGTERM: only a kill ends it.
    {"closes its input and stays alive", {"ignore-term", "close-input", "sleep:600000"}, true, true},
    {"exits at its first request", {"when:textDocument/hover:exit:1", "serve"}, true, false},
    // Healthy to the end, but deaf to the end of its input and to SIGTERM.
    {"ignores every polite end", {"ignore-term", "sleep:600000"}, false, false},
};

TEST(EventLoopChildLifetime, TheChildNeitherOutlivesTheLoopNorStaysAZombie) {
  for (const auto way : {WayOut::ShutdownAndExit, WayOut::EndOfInput, WayOut::FatalError}) {
    for (const auto& child : CHILDREN) {
      SCOPED_TRACE(std::string(child.name) + ", out by " + way_out_name(way));
      LiveSession live;
      auto& session = live.session();
      auto mux = multiplex::testing::with_fake_child(child.steps, session.inbox);
      ASSERT_TRUE(mux.child);
      const int pid = mux.child->process.pid();
      if (child.drops_input) {
        ASSERT_TRUE(testing_support::input_becomes_closed(pid));
      }
      live.start(std::move(mux));
      session.editor_sends(open_document());
      session.editor_sends(HOVER_REQUEST);
      live.wait_for([](const Json& message) { return message.value("id", 0) == 1; });
      if (child.lost) {
        live.wait_for(tells_of_lost_child);
        EXPECT_TRUE(becomes_gone(pid)) << "while the loop runs, state " << process_state(pid).value_or('?');
      }
      const bool success = leave(live, way);
      EXPECT_EQ(live.finish() == "ok", success);
      EXPECT_EQ(process_state(pid), std::nullopt) << "after the loop returned";
    }
  }
}

}  // namespace child_lifetime
}  // namespace marvolt::core
