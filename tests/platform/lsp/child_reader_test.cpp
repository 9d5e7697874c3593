#include "platform/lsp/child_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/lsp/framing.h"
#include "platform/os/process.h"

namespace marvolt::lsp {
namespace {

using namespace std::chrono_literals;

// Every event of the Child lane until it closes: "{json}; " per value, then "closed".
std::string child_transcript(Inbox& inbox) {
  std::string out;
  for (int guard = 0; guard < 100; ++guard) {
    const auto event = inbox.receive_from(Lane::Child, os::steady_now() + 10s);
    if (const auto* child = std::get_if<FromChild>(&event)) {
      out += dump_json(child->value) + "; ";
      continue;
    }
    return out + (std::holds_alternative<LaneClosed>(event) ? "closed" : "timeout");
  }
  return out + "no end";
}

// Writes `bytes` as the child's whole output and returns what the reader delivers.
std::string read_output(std::string_view bytes) {
  auto inbox = std::make_shared<Inbox>();
  auto pipe = std::get<os::Pipe>(os::make_pipe());
  EXPECT_TRUE(start_child_reader(std::move(pipe.read_end), inbox));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(os::write_all(pipe.write_end.get(), bytes)));
  pipe.write_end.reset();
  return child_transcript(*inbox);
}

TEST(ChildReader, DeliversValuesInOrderThenCloses) {
  struct Case {
    const char* name;
    std::string output;
    std::string want;
  };
  const Case cases[] = {
      {"two messages in one write", encode_frame(Json{{"id", 1}}) + encode_frame(Json{{"method", "x"}}),
       R"({"id":1}; {"method":"x"}; closed)"},
      {"nothing", "", "closed"},
      {"other letter case stops the reader", encode_frame(1) + "content-length: 1\r\n\r\n2", "1; closed"},
      {"bad body stops the reader", encode_frame(1) + "Content-Length: 3\r\n\r\n{x}" + encode_frame(2), "1; closed"},
      {"output ends mid-body", encode_frame(1) + "Content-Length: 30\r\n\r\n{", "1; closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_output(c.output), c.want);
  }
}

// A message of too many values does not stop the reader: a response goes on as an error of its
// id (so the request waiting for it is answered), a request or notification as the log line that
// tells the editor it was dropped.
TEST(ChildReader, MessagesOfTooManyValuesGoOnAsStandIns) {
  const auto oversized = [](std::string_view head) {
    std::string body(head);
    for (size_t i = 0; i < MAX_JSON_ALLOCATED_VALUES; ++i) body += "{},";
    body += "{}]}}";
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string output = oversized(R"({"jsonrpc":"2.0","id":"marvolt-4","result":{"data":[)") +
                             oversized(R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"m":[)") +
                             oversized(R"({"jsonrpc":"2.0","id":9,"method":"workspace/configuration","params":{"items":[)") +
                             encode_frame(Json{{"id", 1}});
  EXPECT_EQ(read_output(output),
            R"({"error":{"code":-32600,"message":"marvolt-lsp refused the answer: JSON of more than 2097152 strings, arrays and objects"},"id":"marvolt-4","jsonrpc":"2.0"}; )"
            R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"marvolt: dropped the notification 'window/logMessage' of the Python language server: JSON of more than 2097152 strings, arrays and objects","type":2}}; )"
            R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"marvolt: dropped the request 'workspace/configuration' of the Python language server: JSON of more than 2097152 strings, arrays and objects","type":2}}; )"
            R"({"id":1}; closed)");
}

TEST(ChildReader, ReleasedLaneEndsTheReader) {
  auto inbox = std::make_shared<Inbox>();
  auto pipe = std::get<os::Pipe>(os::make_pipe());
  ASSERT_TRUE(start_child_reader(std::move(pipe.read_end), inbox));
  inbox->release(Lane::Child);
  os::ignore_broken_pipe_signal();
  // The reader ends at its next push and closes the pipe, so writing eventually fails.
  bool failed = false;
  for (int attempt = 0; attempt < 2000 && !failed; ++attempt) {
    failed = std::holds_alternative<os::OsError>(os::write_all(pipe.write_end.get(), encode_frame(attempt)));
    if (!failed) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(failed);
}

TEST(ChildReader, RealChildEchoesFramesBack) {
  // `cat` is the smallest child language server there is: it answers every frame with itself.
  auto spawned = os::spawn_process("cat", {});
  ASSERT_TRUE(std::holds_alternative<os::SpawnedProcess>(spawned));
  auto& child = std::get<os::SpawnedProcess>(spawned);
  auto inbox = std::make_shared<Inbox>();
  ASSERT_TRUE(start_child_reader(std::move(child.stdout_pipe), inbox));
  const Json first = {{"id", "marvolt-child-init"}, {"jsonrpc", "2.0"}, {"method", "initialize"}, {"params", Json::object()}};
  ASSERT_TRUE(std::holds_alternative<std::monostate>(write_frame(child.stdin_pipe.get(), first)));
  ASSERT_TRUE(std::holds_alternative<std::monostate>(write_frame(child.stdin_pipe.get(), Json{{"n", "\xC3\xA9"}})));
  const auto echoed = inbox->receive_from(Lane::Child, os::steady_now() + 10s);
  ASSERT_TRUE(std::holds_alternative<FromChild>(echoed));
  EXPECT_EQ(std::get<FromChild>(echoed).value, first);
  const auto second = inbox->receive_from(Lane::Child, os::steady_now() + 10s);
  ASSERT_TRUE(std::holds_alternative<FromChild>(second));
  EXPECT_EQ(dump_json(std::get<FromChild>(second).value), "{\"n\":\"\xC3\xA9\"}");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(os::kill_process(child.process)));
  EXPECT_EQ(os::wait_process(child.process), os::OsResult<int>(128 + SIGKILL));
  EXPECT_EQ(child_transcript(*inbox), "closed");
}

}  // namespace
}  // namespace marvolt::lsp
