#include "platform/lsp/connection.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <csignal>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/lsp/framing.h"
#include "platform/os/thread.h"
#include "tests/support/editor_session.h"

namespace marvolt::lsp {
namespace {

using namespace std::chrono_literals;

using Session = testing_support::EditorSession;
using testing_support::status_text;

TEST(Connection, InitializeHandshake) {
  Session s;
  s.editor_sends(R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{}})");
  s.editor_sends(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}})");
  s.editor_sends(R"({"jsonrpc":"2.0","id":"a","method":"shutdown"})");
  s.editor_sends(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"rootUri":null}})");
  s.editor_sends(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  s.editor_sends(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{}})");
  s.editor_closes_input();

  auto started = s.connection->initialize_start();
  ASSERT_TRUE(started.ok());
  const auto& init = started.value();
  EXPECT_EQ(init.id, RequestId{2});
  EXPECT_EQ(dump_json(init.params), R"({"rootUri":null})");
  EXPECT_EQ(status_text(s.connection->initialize_finish(init.id, Json{{"capabilities", Json::object()}})), "ok");
  // The loop's messages wait in the inbox.
  const auto next = s.inbox->receive();
  ASSERT_TRUE(std::holds_alternative<FromEditor>(next));
  EXPECT_EQ(render_message(std::get<FromEditor>(next).message),
            R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{}})");
  EXPECT_TRUE(std::holds_alternative<LaneClosed>(s.inbox->receive()));
  EXPECT_EQ(s.finish(),
            "join ok\n"
            R"({"error":{"code":-32002,"message":"expected initialize request, got {\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"textDocument/hover\",\"params\":{}}"},"id":1,"jsonrpc":"2.0"})"
            "\n"
            R"({"error":{"code":-32002,"message":"expected initialize request, got {\"id\":\"a\",\"jsonrpc\":\"2.0\",\"method\":\"shutdown\"}"},"id":"a","jsonrpc":"2.0"})"
            "\n"
            R"({"id":2,"jsonrpc":"2.0","result":{"capabilities":{}}})"
            "\n");
}

TEST(Connection, InitializeStartFailures) {
  struct Case {
    const char* name;
    const char* first;  // nullptr: the input ends, or a signal comes
    const char* want;
    int signal = 0;  // a stop signal instead of the end of the input, ahead of `first`
  };
  const Case cases[] = {
      {"exit first", R"({"jsonrpc":"2.0","method":"exit"})",
       R"(expected initialize request, got {"jsonrpc":"2.0","method":"exit"})"},
      {"response first", R"({"jsonrpc":"2.0","id":4,"result":null})",
       R"(expected initialize request, got {"id":4,"jsonrpc":"2.0","result":null})"},
      {"end of input", nullptr, "disconnected channel"},
      {"SIGTERM", nullptr, "stopped by SIGTERM waiting for initialize request", SIGTERM},
      {"SIGINT ahead of initialize", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})",
       "stopped by SIGINT waiting for initialize request", SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    if (c.first != nullptr) s.editor_sends(c.first);
    if (c.signal != 0) {
      s.inbox->interrupt(c.signal);
    } else {
      s.editor_closes_input();
    }
    auto started = s.connection->initialize_start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().text, c.want);
  }
}

TEST(Connection, InitializeFinishFailures) {
  struct Case {
    const char* name;
    const char* after;  // nullptr: the input ends, or a signal comes
    const char* want;
    int signal = 0;  // a stop signal instead of the end of the input, once initialize is taken
  };
  const Case cases[] = {
      {"a request instead of initialized", R"({"jsonrpc":"2.0","id":9,"method":"textDocument/hover"})",
       R"(expected initialized notification, got: {"id":9,"jsonrpc":"2.0","method":"textDocument/hover"})"},
      {"end of input", nullptr, "disconnected channel"},
      {"SIGTERM ahead of initialized", R"({"jsonrpc":"2.0","method":"initialized","params":{}})",
       "stopped by SIGTERM waiting for initialized notification", SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.editor_sends(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
    if (c.after != nullptr) s.editor_sends(c.after);
    if (c.signal == 0) s.editor_closes_input();
    auto started = s.connection->initialize_start();
    ASSERT_TRUE(started.ok());
    if (c.signal != 0) s.inbox->interrupt(c.signal);
    EXPECT_EQ(status_text(s.connection->initialize_finish(RequestId{1}, Json::object())), c.want);
  }
}

Request shutdown_request() { return Request{RequestId{7}, "shutdown", nullptr}; }

TEST(Connection, ShutdownThenExitStopsTheReader) {
  Session s;
  s.editor_sends(R"({"jsonrpc":"2.0","method":"exit"})");
  // Nothing after `exit` is read, not even garbage.
  s.editor_sends_bytes("garbage without a header\r\n\r\n");
  auto stopped = s.connection->handle_shutdown(shutdown_request(), 5s);
  ASSERT_TRUE(stopped.ok());
  EXPECT_TRUE(stopped.value());
  EXPECT_TRUE(std::holds_alternative<LaneClosed>(s.inbox->receive()));
  EXPECT_EQ(s.finish(), "join ok\n" R"({"id":7,"jsonrpc":"2.0","result":null})" "\n");
}

TEST(Connection, ShutdownFailures) {
  struct Case {
    const char* name;
    const char* after;  // nullptr: nothing more
    bool close_input;
    const char* want;
    int signal = 0;  // a stop signal, ahead of `after`
  };
  const Case cases[] = {
      {"a request instead of exit", R"({"jsonrpc":"2.0","id":8,"method":"textDocument/hover"})", false,
       R"(unexpected message during shutdown: {"id":8,"jsonrpc":"2.0","method":"textDocument/hover"})"},
      {"end of input", nullptr, true, "channel disconnected waiting for exit notification"},
      {"no exit in time", nullptr, false, "timed out waiting for exit notification"},
      {"SIGTERM ahead of exit", R"({"jsonrpc":"2.0","method":"exit"})", false,
       "stopped by SIGTERM waiting for exit notification", SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    if (c.after != nullptr) s.editor_sends(c.after);
    if (c.close_input) s.editor_closes_input();
    if (c.signal != 0) s.inbox->interrupt(c.signal);
    auto stopped = s.connection->handle_shutdown(shutdown_request(), 50ms);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().text, c.want);
    // The connection is dropped without a join while the editor's input is still open.
  }
}

TEST(Connection, OtherRequestsAreNotShutdown) {
  Session s;
  s.editor_closes_input();
  auto stopped = s.connection->handle_shutdown(Request{RequestId{1}, "textDocument/hover", nullptr}, 5s);
  ASSERT_TRUE(stopped.ok());
  EXPECT_FALSE(stopped.value());
  EXPECT_EQ(s.finish(), "join ok\n");
}

TEST(Connection, NullIdResponsesAreDroppedAndMalformedInputEndsTheReader) {
  Session s;
  s.editor_sends(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})");
  s.editor_sends(R"({"jsonrpc":"2.0","id":"marvolt-c2e-1","result":[1]})");
  s.editor_sends_bytes("Content-Type: x\r\n\r\n{}");
  const auto first = s.inbox->receive();
  ASSERT_TRUE(std::holds_alternative<FromEditor>(first));
  EXPECT_EQ(render_message(std::get<FromEditor>(first).message),
            R"({"id":"marvolt-c2e-1","jsonrpc":"2.0","result":[1]})");
  EXPECT_TRUE(std::holds_alternative<LaneClosed>(s.inbox->receive()));
  EXPECT_EQ(s.finish(), "join error message had no Content-Length header\n");
}

TEST(Connection, LoneSurrogateEscapesArriveAsReplacementCharacters) {
  Session s;
  const std::string body =
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"text":"x\ud800y\udc00"}})";
  s.editor_sends_bytes("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  s.editor_sends(R"({"jsonrpc":"2.0","id":1.5,"result":null})");
  s.editor_sends(R"({"jsonrpc":"2.0","method":"initialized"})");
  const auto first = s.inbox->receive();
  ASSERT_TRUE(std::holds_alternative<FromEditor>(first));
  EXPECT_EQ(render_message(std::get<FromEditor>(first).message),
            "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didChange\",\"params\":{\"text\":\"x\xEF\xBF\xBDy\xEF\xBF\xBD\"}}");
  const auto second = s.inbox->receive();
  ASSERT_TRUE(std::holds_alternative<FromEditor>(second));
  EXPECT_EQ(render_message(std::get<FromEditor>(second).message), R"({"jsonrpc":"2.0","method":"initialized"})");
  s.editor_sends_bytes("Content-Length: 5\r\n\r\n\"\xED\xA0\x80\"");
  EXPECT_TRUE(std::holds_alternative<LaneClosed>(s.inbox->receive()));
  EXPECT_EQ(s.finish().rfind("join error ", 0), 0u);
}

// A frame whose body is `head` followed by more empty objects than a message may hold, then `tail`.
std::string oversized_frame(std::string_view head, std::string_view tail) {
  std::string body(head);
  for (size_t i = 0; i < MAX_JSON_ALLOCATED_VALUES; ++i) body += "{},";
  body += "{}";
  body += tail;
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A message of too many values ends nothing: a request gets an error answer with its id, a
// notification is dropped with one log line, a response arrives as an error of its id, `exit`
// still ends the input, and the messages between them arrive as usual.
TEST(Connection, MessagesOfTooManyValuesAreRefusedAndReadingGoesOn) {
  Session s;
  s.editor_sends_bytes(oversized_frame(R"({"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":[)", "]}"));
  s.editor_sends_bytes(oversized_frame(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":[)", "]}"));
  s.editor_sends(R"({"jsonrpc":"2.0","method":"initialized"})");
  s.editor_sends_bytes(oversized_frame(R"({"jsonrpc":"2.0","id":"marvolt-c2e-1","result":[)", "]}"));
  s.editor_sends_bytes(oversized_frame(R"({"jsonrpc":"2.0","method":"exit","params":[)", "]}"));
  std::vector<std::string> delivered;
  for (;;) {
    auto event = s.inbox->receive();
    const auto* received = std::get_if<FromEditor>(&event);
    if (received == nullptr) break;
    delivered.push_back(render_message(received->message));
  }
  EXPECT_EQ(delivered, (std::vector<std::string>{
                           R"({"jsonrpc":"2.0","method":"initialized"})",
                           R"({"error":{"code":-32600,"message":"marvolt-lsp refused the answer: JSON of more than 2097152 strings, arrays and objects"},"id":"marvolt-c2e-1","jsonrpc":"2.0"})",
                           R"({"jsonrpc":"2.0","method":"exit"})",
                       }));
  EXPECT_EQ(s.finish(),
            "join ok\n"
            R"({"error":{"code":-32600,"message":"marvolt-lsp refused 'textDocument/hover': JSON of more than 2097152 strings, arrays and objects"},"id":5,"jsonrpc":"2.0"})"
            "\n"
            R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"marvolt: dropped the notification 'textDocument/didChange' of the editor: JSON of more than 2097152 strings, arrays and objects","type":2}})"
            "\n");
}

TEST(Connection, MessageThatIsNotJsonRpcEndsTheReader) {
  Session s;
  s.editor_sends("[1,2]");
  EXPECT_TRUE(std::holds_alternative<LaneClosed>(s.inbox->receive()));
  EXPECT_EQ(s.finish(), "join error message is not a JSON object: [1,2]\n");
}

TEST(Connection, SendsAreWrittenInOrderAndFailAfterJoin) {
  Session s;
  s.editor_closes_input();
  EXPECT_EQ(status_text(s.connection->send(Notification{"a", nullptr})), "ok");
  EXPECT_EQ(status_text(s.connection->send(Request{RequestId{std::string("r")}, "b", Json{{"x", 1}}})), "ok");
  EXPECT_EQ(status_text(s.connection->send(result_response(RequestId{3}, Json::array()))), "ok");
  auto& connection = *s.connection;
  EXPECT_EQ(status_text(connection.join()), "ok");
  EXPECT_EQ(status_text(connection.send(Notification{"late", nullptr})), SEND_DISCONNECTED);
  EXPECT_EQ(s.finish(),
            "join ok\n"
            R"({"jsonrpc":"2.0","method":"a"})" "\n"
            R"({"id":"r","jsonrpc":"2.0","method":"b","params":{"x":1}})" "\n"
            R"({"id":3,"jsonrpc":"2.0","result":[]})" "\n");
}

// A write that fails ends the writer, and every later send fails. An editor that has gone (its
// end of the output closed, as when it quits) is the end of the session, not an error.
TEST(Connection, WriteFailureDisconnectsTheSendingSide) {
  struct Case {
    const char* name;
    bool output_takes_no_writes;
    const char* joined;
  };
  const Case cases[] = {
      {"the editor has gone", false, "ok"},
      {"an output that takes no writes", true, "failed to write message: write: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.editor_closes_input();
    os::Fd read_only;
    if (c.output_takes_no_writes) {
      read_only = os::Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      ASSERT_GE(read_only.get(), 0);
      ASSERT_GE(::dup2(read_only.get(), s.from_server.write_end.get()), 0);
    } else {
      s.from_server.read_end.reset();  // the editor no longer reads
    }
    std::string last = "ok";
    for (int attempt = 0; attempt < 2000 && last == "ok"; ++attempt) {
      last = status_text(s.connection->send(Notification{"x", nullptr}));
      if (last == "ok") std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(last, SEND_DISCONNECTED);
    EXPECT_EQ(status_text(s.connection->join()), c.joined);
    s.connection.reset();
  }
}

// The reader tells of the end of the editor's input, once, with its error when it ended on one;
// a reader that the connection stops itself tells nothing.
TEST(Connection, TheEndOfInputIsTold) {
  struct Case {
    const char* name;
    const char* input;  // sent before the input closes; null: the input stays open
    const char* told;
  };
  const Case cases[] = {
      {"the end of the input", "", "ended"},
      {"exit", "Content-Length: 33\r\n\r\n{\"jsonrpc\":\"2.0\",\"method\":\"exit\"}", "ended"},
      {"a framing error", "Content-Type: x\r\n\r\n{}", "ended: message had no Content-Length header"},
      {"stopped by the connection", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = std::get<os::Pipe>(os::make_pipe());
    auto output = std::get<os::Pipe>(os::make_pipe());
    auto inbox = std::make_shared<Inbox>();
    std::mutex mutex;
    std::string told;
    auto opened = Connection::open(input.read_end.get(), output.write_end.get(), inbox,
                                   [&](const std::optional<TransportError>& error) {
                                     std::lock_guard lock(mutex);
                                     told += error ? "ended: " + error->text : "ended";
                                   });
    ASSERT_TRUE(opened.ok());
    if (c.input != nullptr) {
      ASSERT_TRUE(std::holds_alternative<std::monostate>(os::write_all(input.write_end.get(), c.input)));
      input.write_end.reset();
      while (!std::holds_alternative<LaneClosed>(inbox->receive())) {
      }
    }
    {
      // The connection goes, its reader stopped when it still reads.
      [[maybe_unused]] const auto dropped = std::move(opened);
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(told, c.told);
  }
}

TEST(Connection, DroppingNeverWaitsForThePeer) {
  Session s;
  // The editor neither closes its input nor reads: the writer blocks on a full pipe.
  EXPECT_EQ(status_text(s.connection->send(Notification{"big", std::string(1 << 20, 'x')})), "ok");
  s.connection.reset();
  SUCCEED();
}

// The reader and the writer run together or not at all: a refused one stops the other, and
// nothing is left running.
TEST(Connection, RefusedThreadsFailTheOpen) {
  struct Case {
    const char* name;
    size_t threads_allowed;
  };
  const Case cases[] = {
      {"no thread", 0},
      {"the writer alone", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = std::get<os::Pipe>(os::make_pipe());
    auto output = std::get<os::Pipe>(os::make_pipe());
    const os::RefuseThreadStarts refuse(c.threads_allowed);
    auto opened = Connection::open(input.read_end.get(), output.write_end.get(), std::make_shared<Inbox>());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text, "cannot start the connection's threads: the system refused a thread");
  }
}

// Every frame the server wrote, as the method or the id of each, read on a thread of its own.
std::string read_all_frames(int fd) {
  std::string out;
  FrameReader reader([fd](std::span<char> buffer) { return os::read_some(fd, buffer); }, LengthHeader::ExactCase);
  for (;;) {
    auto next = reader.read_json();
    const auto* value = std::get_if<Json>(&next);
    if (value == nullptr) return out;
    out += value->contains("method") ? (*value)["method"].get<std::string>() : dump_json((*value)["id"]);
    out += " ";
  }
}

// An editor that has stopped reading does not hold the join up beyond the bound: what was not
// written by then is dropped, and that is no error.
TEST(Connection, JoinWithAnEditorThatReadsNothingEndsWithinTheBound) {
  Session s;
  s.editor_closes_input();
  // More than a pipe holds, so the writer waits for room when the join comes.
  ASSERT_EQ(status_text(s.connection->send(Notification{"big", std::string(1 << 20, 'x')})), "ok");
  ASSERT_EQ(status_text(s.connection->send(Notification{"after", nullptr})), "ok");
  auto joined = std::async(std::launch::async, [&] { return status_text(s.connection->join()); });
  const bool returned =
      joined.wait_for(PENDING_OUTPUT_BOUND + EDITOR_STALL + std::chrono::seconds(3)) == std::future_status::ready;
  EXPECT_TRUE(returned);
  std::thread drain;
  if (!returned) {
    // Read everything, so that the join ends and the test with it.
    drain = std::thread([&] { read_all_frames(s.from_server.read_end.get()); });
  }
  EXPECT_EQ(joined.get(), "ok");
  s.connection.reset();
  s.from_server.write_end.reset();
  if (drain.joinable()) drain.join();
}

// Every frame, as read by an editor that takes a few KB at a time with pauses between; a frame
// cut short ends it with "cut".
std::string read_frames_slowly(int fd) {
  std::string out;
  FrameReader reader(
      [fd](std::span<char> buffer) {
        std::this_thread::sleep_for(5ms);
        return os::read_some(fd, buffer.first(std::min<size_t>(buffer.size(), 4096)));
      },
      LengthHeader::ExactCase);
  for (;;) {
    auto next = reader.read_json();
    if (std::holds_alternative<FrameError>(next)) return out + "cut";
    const auto* value = std::get_if<Json>(&next);
    if (value == nullptr) return out;
    out += (*value)["method"].get<std::string>() + " ";
  }
}

// An editor that reads, but more slowly than the server wrote: the join still ends within the
// bound (and the frame under way then), and the editor gets whole frames only.
TEST(Connection, ASlowEditorGetsWholeFramesAndTheJoinStillEnds) {
  Session s;
  s.editor_closes_input();
  std::string written;
  std::thread editor([&] { written = read_frames_slowly(s.from_server.read_end.get()); });
  constexpr size_t MESSAGES = 32;
  for (size_t i = 0; i < MESSAGES; ++i) {
    ASSERT_EQ(status_text(s.connection->send(Notification{"big", std::string(256 << 10, 'x')})), "ok");
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(status_text(s.connection->join()), "ok");
  const auto took = std::chrono::steady_clock::now() - start;
  s.connection.reset();
  s.from_server.write_end.reset();
  editor.join();
  // The bound, the frame under way after it (read in a fraction of a second), and a margin: far
  // less than the 8 MB would take to read.
  EXPECT_LT(took, 2 * PENDING_OUTPUT_BOUND + std::chrono::seconds(1));
  EXPECT_EQ(written.find("cut"), std::string::npos) << written;
  EXPECT_FALSE(written.empty());
  EXPECT_LT(written.size(), std::string("big ").size() * MESSAGES);
}

TEST(Connection, RelayedMessagesWaitBehindAnswersAndDroppableOnesAreHeldWithinABudget) {
  Session s;
  s.editor_closes_input();
  // The editor reads nothing yet, and the writer is held up in a message larger than a pipe holds.
  ASSERT_EQ(status_text(s.connection->send(Notification{"big", std::string(1 << 20, 'x')})), "ok");
  auto relayed = s.connection->relay(Notification{"note", nullptr}, false);
  ASSERT_TRUE(relayed.ok());
  EXPECT_EQ(relayed.value(), Connection::Relayed::Queued);
  size_t queued = 0;
  size_t queued_bytes = 0;
  size_t dropped = 0;
  for (int n = 0; n < 5000; ++n) {
    Message log = Notification{"log", Json{{"message", "line " + std::to_string(n)}}};
    const size_t weight = message_weight(log);
    auto relayed_log = s.connection->relay(std::move(log), true);
    ASSERT_TRUE(relayed_log.ok());
    if (relayed_log.value() == Connection::Relayed::Dropped) {
      ++dropped;
      continue;
    }
    ++queued;
    queued_bytes += weight;
  }
  EXPECT_GT(dropped, 0u);
  EXPECT_LE(queued_bytes, RELAYED_DROPPABLE_BUDGET_BYTES);
  ASSERT_EQ(status_text(s.connection->send(result_response(RequestId{1}, nullptr))), "ok");
  std::string written;
  std::thread editor([&] { written = read_all_frames(s.from_server.read_end.get()); });
  EXPECT_EQ(status_text(s.connection->join()), "ok");
  s.connection.reset();
  s.from_server.write_end.reset();
  editor.join();
  std::string want = "big 1 note ";
  for (size_t n = 0; n < queued; ++n) want += "log ";
  EXPECT_EQ(written, want);
}

}  // namespace
}  // namespace marvolt::lsp
