#include "platform/os/io.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace marvolt::os {
namespace {

using namespace std::chrono_literals;

Pipe new_pipe() { return std::get<Pipe>(make_pipe()); }

std::string read_all(int fd) {
  std::string out;
  char buffer[256];
  for (;;) {
    auto n = read_some(fd, buffer);
    if (!std::holds_alternative<size_t>(n) || std::get<size_t>(n) == 0) return out;
    out.append(buffer, std::get<size_t>(n));
  }
}

TEST(Io, PipesAreCloseOnExecAndAboveTheStandardStreams) {
  Pipe pipe = new_pipe();
  EXPECT_GT(pipe.read_end.get(), 2);
  EXPECT_GT(pipe.write_end.get(), 2);
  EXPECT_NE(::fcntl(pipe.read_end.get(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(pipe.write_end.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(Io, WriteAllThenReadToTheEnd) {
  Pipe pipe = new_pipe();
  const std::string big(300000, 'q');  // larger than a pipe's buffer: written in parts
  std::thread writer([&] {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(write_all(pipe.write_end.get(), big)));
    pipe.write_end.reset();
  });
  EXPECT_EQ(read_all(pipe.read_end.get()), big);
  writer.join();
}

TEST(Io, WakerCancelsABlockedRead) {
  Pipe pipe = new_pipe();
  Waker waker = std::get<Waker>(make_waker());
  EXPECT_FALSE(waker.fired());
  std::thread stopper([&] {
    std::this_thread::sleep_for(10ms);
    waker.fire();
  });
  char buffer[8];
  auto n = read_some(pipe.read_end.get(), buffer, &waker);
  stopper.join();
  ASSERT_TRUE(std::holds_alternative<OsError>(n));
  EXPECT_TRUE(is_cancelled(std::get<OsError>(n)));
  EXPECT_TRUE(waker.fired());
  EXPECT_EQ(os_error_message(std::get<OsError>(n)), "wait: cancelled");
}

// What is waiting, counted as the bytes go in and out, also once the writer has gone.
TEST(Io, ReadableBytesCountsWhatWaits) {
  Pipe pipe = new_pipe();
  EXPECT_EQ(readable_bytes(pipe.read_end.get()), OsResult<size_t>(size_t{0}));
  ASSERT_TRUE(std::holds_alternative<std::monostate>(write_all(pipe.write_end.get(), "hello")));
  EXPECT_EQ(readable_bytes(pipe.read_end.get()), OsResult<size_t>(size_t{5}));
  char two[2];
  ASSERT_EQ(read_some(pipe.read_end.get(), two), OsResult<size_t>(size_t{2}));
  pipe.write_end.reset();
  EXPECT_EQ(readable_bytes(pipe.read_end.get()), OsResult<size_t>(size_t{3}));
  EXPECT_TRUE(std::holds_alternative<OsError>(readable_bytes(-1)));
}

TEST(Io, WriteWithADeadlineGivesUpOnAReaderThatStopped) {
  Pipe pipe = new_pipe();
  ASSERT_TRUE(std::holds_alternative<std::monostate>(set_non_blocking(pipe.write_end.get())));
  const std::string big(300000, 'q');  // more than the pipe holds while nobody reads
  // A reader that takes everything lets the write finish well before its deadline.
  std::string got;
  std::thread reader([&] { got = read_all(pipe.read_end.get()); });
  ASSERT_TRUE(std::holds_alternative<std::monostate>(write_all_until(pipe.write_end.get(), big, std::chrono::steady_clock::now() + 30s)));
  pipe.write_end.reset();
  reader.join();
  EXPECT_EQ(got, big);

  Pipe stuck = new_pipe();
  ASSERT_TRUE(std::holds_alternative<std::monostate>(set_non_blocking(stuck.write_end.get())));
  const auto status = write_all_until(stuck.write_end.get(), big, std::chrono::steady_clock::now() + 50ms);
  ASSERT_TRUE(std::holds_alternative<OsError>(status));
  EXPECT_TRUE(is_timed_out(std::get<OsError>(status)));
  EXPECT_EQ(os_error_message(std::get<OsError>(status)), "write: Connection timed out");
}

// The child's writer waits in short turns, so it must learn how much went and be stoppable.
TEST(Io, WriteSomeTakesWhatFitsWaitsForRoomAndCanBeStopped) {
  Pipe pipe = new_pipe();
  ASSERT_TRUE(std::holds_alternative<std::monostate>(set_non_blocking(pipe.write_end.get())));
  Waker waker = std::get<Waker>(make_waker());
  const std::string big(300000, 'q');  // more than the pipe holds while nobody reads
  const auto first = write_some_until(pipe.write_end.get(), big, std::chrono::steady_clock::now() + 30s, &waker);
  ASSERT_TRUE(std::holds_alternative<size_t>(first));
  EXPECT_GT(std::get<size_t>(first), 0u);
  EXPECT_LT(std::get<size_t>(first), big.size());
  // Full: nothing goes by the deadline.
  EXPECT_EQ(write_some_until(pipe.write_end.get(), big, std::chrono::steady_clock::now() + 20ms, &waker),
            (OsResult<size_t>(size_t{0})));
  std::thread stopper([&] {
    std::this_thread::sleep_for(10ms);
    waker.fire();
  });
  const auto stopped = write_some_until(pipe.write_end.get(), big, std::chrono::steady_clock::now() + 30s, &waker);
  stopper.join();
  ASSERT_TRUE(std::holds_alternative<OsError>(stopped));
  EXPECT_TRUE(is_cancelled(std::get<OsError>(stopped)));
}

// Fills a pipe whose write end blocks, without ever waiting inside a write: the bytes it took.
size_t fill(const Pipe& pipe) {
  const std::string block(WRITE_CHUNK_BYTES, 'f');
  size_t filled = 0;
  for (;;) {
    const auto written = write_chunk(pipe.write_end.get(), block, std::chrono::steady_clock::now() + 20ms);
    if (!std::holds_alternative<size_t>(written) || std::get<size_t>(written) == 0) return filled;
    filled += std::get<size_t>(written);
  }
}

// Standard output is a blocking descriptor that other processes may share: the writer waits for
// room outside the write, where it can give up or be stopped, and then writes one piece at most.
TEST(Io, WriteChunkWaitsForRoomOutsideTheWrite) {
  Pipe pipe = new_pipe();
  const std::string big(300000, 'q');
  const auto first = write_chunk(pipe.write_end.get(), big, std::nullopt);
  EXPECT_EQ(first, (OsResult<size_t>(WRITE_CHUNK_BYTES)));
  EXPECT_GT(fill(pipe), 0u);
  // Full: nothing goes by the deadline, and a stop ends the wait.
  EXPECT_EQ(write_chunk(pipe.write_end.get(), big, std::chrono::steady_clock::now() + 20ms),
            (OsResult<size_t>(size_t{0})));
  Waker waker = std::get<Waker>(make_waker());
  std::thread stopper([&] {
    std::this_thread::sleep_for(10ms);
    waker.fire();
  });
  const auto stopped = write_chunk(pipe.write_end.get(), big, std::nullopt, &waker);
  stopper.join();
  ASSERT_TRUE(std::holds_alternative<OsError>(stopped));
  EXPECT_TRUE(is_cancelled(std::get<OsError>(stopped)));
}

// An editor that reads nothing of the server's standard error does not keep a fatal error from
// ending the process: the line waits for room a bounded time, then is given up.
TEST(Io, FatalErrorLineGivesUpOnAFullPipe) {
  Pipe pipe = new_pipe();
  fill(pipe);
  auto written = std::async(std::launch::async, [&] { write_fatal_error_line("stuck", pipe.write_end.get()); });
  const bool returned = written.wait_for(FATAL_ERROR_WRITE_BOUND + 5s) == std::future_status::ready;
  EXPECT_TRUE(returned);
  if (!returned) {
    // Let it go all the same, so that the test ends.
    pipe.write_end.reset();
    std::thread drain([&] { read_all(pipe.read_end.get()); });
    written.wait();
    drain.join();
  }
}

TEST(Io, WriteToAGoneReaderIsAnError) {
  ignore_broken_pipe_signal();
  Pipe pipe = new_pipe();
  pipe.read_end.reset();
  const auto status = write_all(pipe.write_end.get(), "x");
  ASSERT_TRUE(std::holds_alternative<OsError>(status));
  EXPECT_EQ(os_error_message(std::get<OsError>(status)), "write: Broken pipe");
}

// The line quotes at most FATAL_ERROR_TEXT_BYTES of its text, never half a character: an error
// may quote a message of the peer whole.
TEST(Io, FatalErrorLine) {
  const std::string quoted_message = "message is not a JSON object: [" + std::string(20 << 20, '1') + "]";
  const std::string at_the_bound(FATAL_ERROR_TEXT_BYTES, 'x');
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"short", "disconnected channel", "marvolt-lsp error: disconnected channel\n"},
      {"exactly the bound", at_the_bound, "marvolt-lsp error: " + at_the_bound + "\n"},
      {"a quoted message of 20 MB",
       quoted_message, "marvolt-lsp error: " + quoted_message.substr(0, FATAL_ERROR_TEXT_BYTES) + "...\n"},
      {"a character across the bound", std::string(FATAL_ERROR_TEXT_BYTES - 1, 'a') + "\xC3\xA9",
       "marvolt-lsp error: " + std::string(FATAL_ERROR_TEXT_BYTES - 1, 'a') + "...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe = new_pipe();
    write_fatal_error_line(c.text, pipe.write_end.get());
    pipe.write_end.reset();
    EXPECT_EQ(read_all(pipe.read_end.get()), c.want);
  }
}

TEST(Io, EntryOutcomesBecomeExitStatuses) {
  struct Case {
    const char* name;
    std::function<std::optional<std::string>()> body;
    int status;
    const char* output;
  };
  const Case cases[] = {
      {"success", [] { return std::nullopt; }, 0, ""},
      {"error value", [] { return std::optional<std::string>("timed out waiting for exit notification"); }, 1,
       "marvolt-lsp error: timed out waiting for exit notification\n"},
      {"escaped exception",
       []() -> std::optional<std::string> { throw std::runtime_error("boom"); }, 1, "marvolt-lsp error: boom\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe = new_pipe();
    EXPECT_EQ(run_reporting_fatal_errors(c.body, pipe.write_end.get()), c.status);
    pipe.write_end.reset();
    EXPECT_EQ(read_all(pipe.read_end.get()), c.output);
  }
}

TEST(Io, FdMovesOwnership) {
  Pipe pipe = new_pipe();
  const int raw = pipe.read_end.get();
  Fd moved = std::move(pipe.read_end);
  EXPECT_FALSE(pipe.read_end.valid());
  EXPECT_EQ(moved.get(), raw);
  moved.reset();
  EXPECT_FALSE(moved.valid());
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

}  // namespace
}  // namespace marvolt::os
