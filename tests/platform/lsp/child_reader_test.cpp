#include "platform/lsp/child_reader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/lsp/framing.h"
#include "platform/os/process.h"
#include "tests/support/processes.h"

namespace marvolt::lsp {
namespace {

using namespace std::chrono_literals;

// The end of a child that never ends: the reader of a plain pipe goes on to the pipe's end.
std::shared_ptr<const os::Waker> never_ending() {
  return std::make_shared<os::Waker>(std::get<os::Waker>(os::make_waker()));
}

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
  EXPECT_TRUE(start_child_reader(std::move(pipe.read_end), never_ending(), inbox));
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
  ASSERT_TRUE(start_child_reader(std::move(pipe.read_end), never_ending(), inbox));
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
  ASSERT_TRUE(start_child_reader(std::move(child.stdout_pipe), child.ended, inbox));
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

// True once `done` holds; false when it still does not after a guard against a hung test.
bool eventually(const std::function<bool()>& done) {
  const auto give_up = os::steady_now() + 30s;
  while (!done()) {
    if (os::steady_now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::string descriptor_target(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

// The child says the pid of a process of its own as its first message, writes `$1` and ends
// as the case says. That process is `cat` in the background on the input that the test holds
// (fd 3 spares it the /dev/null of a background job): it keeps the output open after the child
// has gone, until the test lets go of the input.
constexpr const char* HOLDER_SCRIPT = R"sh(exec 3<&0
cat <&3 3<&- &
body="{\"holder\":$!}"
printf 'Content-Length: %d\r\n\r\n%s' ${#body} "$body"
printf '%s' "$1"
)sh";

// Frames the reader has not taken when the child ends: with a lane that holds one message, it
// waits to push the second while the rest stays in the pipe (well within what a pipe holds, so
// the child writes it all and ends).
Json padded(int n) { return {{"n", n}, {"pad", std::string(4000, 'x')}}; }

std::string padded_frames(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += encode_frame(padded(i));
  return out;
}

std::string padded_transcript(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += dump_json(padded(i)) + "; ";
  return out + "closed";
}

// The end of the child's process, not of its output, ends the reading: what the child wrote
// before it ended still arrives, then the lane closes, the reader goes and lets go of the pipe,
// while the child's own process still holds the output open.
TEST(ChildReader, ChildsEndClosesTheLaneThoughItsOutputStaysOpen) {
  struct Case {
    const char* name;
    int frames;
    const char* ending;
  };
  const Case cases[] = {
      {"exits", 0, "exit 0"},
      {"is killed by a signal", 3, "kill -KILL $$"},
      {"exits right after writing more than the reader took", 9, "exit 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto spawned =
        os::spawn_process("sh", {"-c", std::string(HOLDER_SCRIPT) + c.ending, "sh", padded_frames(c.frames)});
    ASSERT_TRUE(std::holds_alternative<os::SpawnedProcess>(spawned));
    auto& child = std::get<os::SpawnedProcess>(spawned);
    const int fd = child.stdout_pipe.get();
    const std::string pipe = descriptor_target(fd);
    auto inbox = std::make_shared<Inbox>(InboxBudget{.child_bytes = 1});
    ASSERT_TRUE(start_child_reader(std::move(child.stdout_pipe), child.ended, inbox));
    const auto first = inbox->receive_from(Lane::Child, os::steady_now() + 10s);
    ASSERT_TRUE(std::holds_alternative<FromChild>(first));
    const int holder = std::get<FromChild>(first).value.value("holder", 0);
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(eventually([&] { return child.ended->fired(); }));
    EXPECT_EQ(child_transcript(*inbox), padded_transcript(c.frames));
    EXPECT_TRUE(eventually([] { return testing_support::threads_named(CHILD_READER_THREAD_NAME) == 0; }));
    EXPECT_TRUE(eventually([&] { return descriptor_target(fd) != pipe; })) << "the pipe stays open";
    const auto state = testing_support::process_state(holder);
    EXPECT_TRUE(state && *state != 'Z') << "the output's holder was gone: the case shows nothing";
  }
}

}  // namespace
}  // namespace marvolt::lsp
