// The child's life against the loop's: a child that is lost while the loop runs is ended and
// reaped at once, off the loop, which goes on answering meanwhile; and on every way out of the
// loop (shutdown and exit, the end of the editor's input, a stop signal, a fatal error) the child
// is ended and waited for before the loop returns.
#include "server/core/event_loop.h"

#include <gtest/gtest.h>

#include <csignal>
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

enum class WayOut { ShutdownAndExit, EndOfInput, StopSignal, FatalError };

const char* way_out_name(WayOut way) {
  switch (way) {
    case WayOut::ShutdownAndExit:
      return "shutdown and exit";
    case WayOut::EndOfInput:
      return "the end of the editor's input";
    case WayOut::StopSignal:
      return "SIGTERM";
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
    case WayOut::StopSignal:
      // As the signal's watch hands it on; the editor's input stays open until the loop is over.
      session.inbox->interrupt(SIGTERM);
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
  for (const auto way : {WayOut::ShutdownAndExit, WayOut::EndOfInput, WayOut::StopSignal, WayOut::FatalError}) {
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

std::string hover(int id) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "textDocument/hover"},
              {"params", {{"textDocument", {{"uri", "untitled:a"}}}, {"position", {{"line", 0}, {"character", 0}}}}}}
      .dump();
}

// A lost child that ignores its end of input and SIGTERM takes a second to end; the loop answers
// meanwhile. Counted, not timed: every request sent after the loss is answered while the child
// is still there, and afterwards it goes, reaped, while the loop runs.
TEST(EventLoopChildLifetime, LostChildIsEndedWhileTheLoopAnswers) {
  constexpr int AFTER_THE_LOSS = 6;
  LiveSession live;
  auto& session = live.session();
  // It stops writing at the first hover and lives on, deaf to the polite ends.
  auto mux = multiplex::testing::with_fake_child(
      {"ignore-term", "when:textDocument/hover:close-output", "when:textDocument/hover:sleep:600000", "serve"},
      session.inbox);
  ASSERT_TRUE(mux.child);
  const int pid = mux.child->process.pid();
  live.start(std::move(mux));
  session.editor_sends(open_document());
  session.editor_sends(HOVER_REQUEST);
  // Answered at the loss, without the child: the loop knows it is lost.
  live.wait_for([](const Json& message) { return message.value("id", 0) == 1; });
  for (int id = 2; id < 2 + AFTER_THE_LOSS; ++id) session.editor_sends(hover(id));
  live.wait_for([](const Json& message) { return message.value("id", 0) == 1 + AFTER_THE_LOSS; });
  int answered = 0;
  for (const auto& message : live.received()) {
    const int id = message.value("id", 0);
    if (id >= 2 && id < 2 + AFTER_THE_LOSS && message.contains("result")) ++answered;
  }
  EXPECT_EQ(answered, AFTER_THE_LOSS);
  const auto state = process_state(pid);
  EXPECT_TRUE(state && *state != 'Z') << "the child was gone before the answers came";
  live.wait_for(tells_of_lost_child);
  EXPECT_TRUE(becomes_gone(pid)) << "state " << process_state(pid).value_or('?');
  EXPECT_EQ(live.finish(), "ok");
}

}  // namespace child_lifetime
}  // namespace marvolt::core
