// File descriptors and blocking pipe I/O: an owning descriptor, the error value of a failed
// system call, and reads and writes that a second thread can cancel. Everything else that
// talks to pipes (the editor connection, the child link) goes through these few calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace marvolt::os {

// A failed system call: the operation's name ("read", "execve", ...) and its errno
// (0 when the failure is ours, such as a write that took no bytes).
struct OsError {
  std::string operation;
  int code = 0;
  std::string detail;  // extra words for failures without an errno; usually empty
  bool operator==(const OsError&) const = default;
};

template <typename T>
using OsResult = std::variant<T, OsError>;
using OsStatus = std::variant<std::monostate, OsError>;

// "read: Broken pipe"; with `detail` when present: "write: wrote no bytes".
std::string os_error_message(const OsError& error);

// True for the error that read_some, write_all and write_chunk return after their Waker fired.
bool is_cancelled(const OsError& error);

// True for the error that write_all_until returns when its deadline passed.
bool is_timed_out(const OsError& error);

// Owns one file descriptor and closes it on destruction. Move-only; -1 means none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept;
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release();
  // Closes the descriptor now (errors ignored); afterwards the Fd holds none.
  void reset();

 private:
  int fd_ = -1;
};

// Both ends of a new pipe, close-on-exec, each numbered above 2 so that a process started
// with closed standard streams never mistakes a pipe end for one of them.
struct Pipe {
  Fd read_end;
  Fd write_end;
};
[[nodiscard]] OsResult<Pipe> make_pipe();

// A one-shot cancellation signal for threads blocked in read_some or write_all: once fired it
// stays fired and wakes every current and later wait that was given it. Thread-safe.
class Waker {
 public:
  // Requires: `pipe` from make_pipe().
  explicit Waker(Pipe pipe) : pipe_(std::move(pipe)) {}
  void fire() const;
  bool fired() const;
  int wait_fd() const { return pipe_.read_end.get(); }

 private:
  Pipe pipe_;
};
[[nodiscard]] OsResult<Waker> make_waker();

// Reads up to buffer.size() bytes; 0 means the end of the input. Retries on EINTR. With a
// `stop` that fires before data arrives, returns the cancelled error (see is_cancelled).
// Requires: buffer is not empty.
[[nodiscard]] OsResult<size_t> read_some(int fd, std::span<char> buffer, const Waker* stop = nullptr);

// The number of bytes that a read of `fd` (a pipe) would find waiting now (FIONREAD).
[[nodiscard]] OsResult<size_t> readable_bytes(int fd);

// Writes every byte, continuing partial writes; the first error ends it. A write that takes
// no bytes is an error. No buffering of our own: the bytes go straight to the descriptor. With a
// `stop`, the bytes go in write_chunk's pieces, so that a stop is seen within one piece even when
// the peer reads nothing.
[[nodiscard]] OsStatus write_all(int fd, std::string_view bytes, const Waker* stop = nullptr);

// The most that write_chunk writes in one call: a pipe with room takes this many bytes at once
// without waiting for its reader (POSIX PIPE_BUF), and so does a socket with room.
constexpr size_t WRITE_CHUNK_BYTES = 4096;

// Waits until `fd` has room (for ever without a `deadline`), then writes at most
// WRITE_CHUNK_BYTES of `bytes` in one call: a blocking descriptor shared with other processes,
// such as standard output, never holds the caller inside a write while its reader takes nothing.
// The number of bytes written; 0 when no room came by the deadline (a deadline in the past still
// writes when there is room). The cancelled error (see is_cancelled) when `stop` fires first.
// Retries on EINTR. Requires: `bytes` is not empty.
[[nodiscard]] OsResult<size_t> write_chunk(int fd, std::string_view bytes,
                                           std::optional<std::chrono::steady_clock::time_point> deadline,
                                           const Waker* stop = nullptr);

// Makes writes to (and reads from) `fd` return at once instead of waiting for the peer. Only
// the descriptor's own open file is changed, not the peer's end of a pipe.
[[nodiscard]] OsStatus set_non_blocking(int fd);

// Writes every byte by `deadline` at the latest, in write_chunk's pieces; the timed-out error
// (see is_timed_out) when the peer does not take them in time, possibly after some bytes went.
[[nodiscard]] OsStatus write_all_until(int fd, std::string_view bytes,
                                       std::chrono::steady_clock::time_point deadline);

// Writes what the descriptor takes of `bytes` at once, waiting for room until `deadline` at the
// latest: the number of bytes written, 0 when no room came in time. With a `stop` that fires
// while it waits, the cancelled error. For a writer that must notice a peer that stopped
// reading while it goes on waiting. Requires: `fd` is non-blocking, `bytes` is not empty.
[[nodiscard]] OsResult<size_t> write_some_until(int fd, std::string_view bytes,
                                                std::chrono::steady_clock::time_point deadline,
                                                const Waker* stop = nullptr);

// Ignores SIGPIPE for the whole process, so that a write to a pipe whose reader has gone
// returns EPIPE instead of killing the server. Children get the default back (process.h).
void ignore_broken_pipe_signal();

// A fatal error's text may quote a message of the peer, which may be hundreds of megabytes; the
// line holds at most this many bytes of the text.
constexpr size_t FATAL_ERROR_TEXT_BYTES = 1024;

// How long the fatal error's line waits for room: an editor that no longer reads the server's
// standard error must not keep the process from ending.
constexpr std::chrono::seconds FATAL_ERROR_WRITE_BOUND{2};

// Writes "marvolt-lsp error: {text}\n" as one write to `fd` (standard error by default), once
// there is room, waiting FATAL_ERROR_WRITE_BOUND at most; a text longer than
// FATAL_ERROR_TEXT_BYTES is cut before a character that would pass them and ends in "...".
// Errors are ignored because there is nowhere left to report them.
void write_fatal_error_line(std::string_view text, int fd = 2);

// Runs the server's body on the calling thread and turns its outcome into the process's exit
// status: 0 when it returns nothing; 1 after write_fatal_error_line when it returns an error
// text or lets an exception escape (its what() is the text), so that no failure ends the
// process through std::terminate.
int run_reporting_fatal_errors(const std::function<std::optional<std::string>()>& body, int fd = 2);

}  // namespace marvolt::os
