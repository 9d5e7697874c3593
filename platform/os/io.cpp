/*
 * Error-returning wrappers over POSIX descriptors, pipes and poll. A Waker is a pipe whose read
 * end becomes readable for good once fired; the blocking calls poll it next to their own
 * descriptor and return the ECANCELED error when it fires. write_chunk is the single timed,
 * cancellable write step: write_all with a stop and write_all_until loop over it. The fatal-error
 * helpers build on write_all_until, so a dead reader costs at most FATAL_ERROR_WRITE_BOUND.
 */
#include "platform/os/io.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <climits>
#include <cstring>
#include <exception>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/unicode/utf8.h"

namespace marvolt::os {
namespace {

// errno for "the waker fired"; no system call of ours returns it by itself.
constexpr int CANCELLED = ECANCELED;

// A write of at most PIPE_BUF bytes to a pipe is atomic, so each piece of write_chunk reaches the
// reader unsplit.
static_assert(WRITE_CHUNK_BYTES <= PIPE_BUF);
// The fatal error's line goes in one piece, so a reader sees it whole or not at all.
static_assert(FATAL_ERROR_TEXT_BYTES + 64 <= WRITE_CHUNK_BYTES);

OsError last_error(const char* operation) { return OsError{operation, errno, {}}; }

// Moves a descriptor above the standard streams and makes it close-on-exec.
OsResult<Fd> lift(int fd) {
  // The incoming descriptor is owned at once, so it is closed both when it is replaced by a higher
  // copy and when the copy fails.
  Fd owned(fd);
  if (fd > 2) return owned;
  const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (lifted < 0) return last_error("fcntl");
  return Fd(lifted);
}

// Waits until `fd` is ready for `events` or `stop` fires. Returns the cancelled error, a poll
// error, or nothing when the descriptor is ready (or in error: the next call reports it).
std::optional<OsError> wait_ready(int fd, short events, const Waker* stop) {
  // Without a Waker nothing can cancel the wait, so the caller's own system call does the
  // blocking.
  if (stop == nullptr) return std::nullopt;
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {stop->wait_fd(), POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error("poll");
    }
    // The stop is checked first: when data and a fire arrive together, the call reports
    // cancellation.
    if (fds[1].revents != 0) return OsError{"wait", CANCELLED, {}};
    if (fds[0].revents != 0) return std::nullopt;
  }
}

}  // namespace

std::string os_error_message(const OsError& error) {
  std::string text = error.operation + ": ";
  // The detail wins over the errno: {"write", 0, "wrote no bytes"} gives "write: wrote no bytes"
  // instead of strerror(0).
  if (!error.detail.empty()) return text + error.detail;
  if (error.code == CANCELLED) return text + "cancelled";
  return text + std::strerror(error.code);
}

// The empty detail tells the Waker's error apart from one that carries its own text with the same
// code.
bool is_cancelled(const OsError& error) { return error.code == CANCELLED && error.detail.empty(); }

bool is_timed_out(const OsError& error) { return error.code == ETIMEDOUT && error.detail.empty(); }

Fd::Fd(Fd&& other) noexcept : fd_(other.release()) {}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    // The self-check keeps `a = std::move(a)` from closing the descriptor it is about to keep.
    reset();
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() { reset(); }

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);  // close on Linux frees the descriptor even when it reports EINTR
  fd_ = -1;
}

OsResult<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_error("pipe2");
  // Both raw ends are owned before either is lifted, so a failed lift of the write end still
  // closes the read end.
  Fd read_raw(fds[0]);
  Fd write_raw(fds[1]);
  auto write_end = lift(write_raw.release());
  if (auto* error = std::get_if<OsError>(&write_end)) return *error;
  auto read_end = lift(read_raw.release());
  if (auto* error = std::get_if<OsError>(&read_end)) return *error;
  return Pipe{std::move(std::get<Fd>(read_end)), std::move(std::get<Fd>(write_end))};
}

void Waker::fire() const {
  const char byte = 1;
  // One byte is enough: nobody ever drains it, so the read end stays readable for good. A full
  // pipe (EAGAIN) cannot happen with one byte per fire, and a failed write leaves nothing to do.
  if (fired()) return;
  [[maybe_unused]] const ssize_t n = ::write(pipe_.write_end.get(), &byte, 1);
}

bool Waker::fired() const {
  pollfd fd{pipe_.read_end.get(), POLLIN, 0};
  // A zero timeout makes this a pure query; a poll error counts as not fired.
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

OsResult<Waker> make_waker() {
  auto pipe = make_pipe();
  if (auto* error = std::get_if<OsError>(&pipe)) return *error;
  return Waker(std::move(std::get<Pipe>(pipe)));
}

OsResult<size_t> read_some(int fd, std::span<char> buffer, const Waker* stop) {
  for (;;) {
    if (auto error = wait_ready(fd, POLLIN, stop)) return *error;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    return last_error("read");
  }
}

OsResult<size_t> readable_bytes(int fd) {
  int count = 0;
  if (::ioctl(fd, FIONREAD, &count) != 0) return last_error("ioctl");
  // A negative count from the ioctl is reported as 0 bytes instead of wrapping to a huge size_t.
  return static_cast<size_t>(std::max(count, 0));
}

OsStatus write_all(int fd, std::string_view bytes, const Waker* stop) {
  while (!bytes.empty()) {
    // Handing the work to write_chunk lets the stop be checked between pieces; the path without a
    // stop writes the whole rest in one call.
    if (stop != nullptr) {
      const auto written = write_chunk(fd, bytes, std::nullopt, stop);
      if (const auto* error = std::get_if<OsError>(&written)) return *error;
      bytes.remove_prefix(std::get<size_t>(written));
      continue;
    }
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error("write");
    }
    // A write that takes no bytes would otherwise loop for ever on the same bytes.
    if (n == 0) return OsError{"write", 0, "wrote no bytes"};
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return std::monostate{};
}

OsResult<size_t> write_chunk(int fd, std::string_view bytes, std::optional<std::chrono::steady_clock::time_point> deadline,
                             const Waker* stop) {
  using std::chrono::milliseconds;
  assert(!bytes.empty());
  for (;;) {
    int wait = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
      // The wait is rounded up and capped: a deadline 2.3 s away gives 2300 ms, one 90 s away
      // gives 60000 and the loop polls again; a deadline already past gives 0, so poll only
      // reports whether there is room now.
      wait = static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
    }
    // poll ignores a negative descriptor, so without a stop the second slot never reports
    // anything.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop != nullptr ? stop->wait_fd() : -1, POLLIN, 0}};
    if (::poll(fds, 2, wait) < 0) {
      if (errno == EINTR) continue;
      return last_error("poll");
    }
    if (fds[1].revents != 0) return OsError{"wait", CANCELLED, {}};
    if (fds[0].revents == 0) {
      // With no deadline, a poll that reports nothing is simply repeated.
      if (deadline && std::chrono::steady_clock::now() >= *deadline) return size_t{0};
      continue;
    }
    // Room, or an error that the write reports.
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), WRITE_CHUNK_BYTES));
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) return OsError{"write", 0, "wrote no bytes"};
    // A non-blocking descriptor whose room another writer took first waits again.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return last_error("write");
  }
}

OsStatus set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return last_error("fcntl");
  if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return last_error("fcntl");
  return std::monostate{};
}

OsStatus write_all_until(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  while (!bytes.empty()) {
    const auto written = write_chunk(fd, bytes, deadline);
    if (const auto* error = std::get_if<OsError>(&written)) return *error;
    const size_t count = std::get<size_t>(written);
    // write_chunk answers 0 only when its deadline passed without room, which is turned into the
    // ETIMEDOUT error that is_timed_out recognises.
    if (count == 0) return OsError{"write", ETIMEDOUT, {}};
    bytes.remove_prefix(count);
  }
  return std::monostate{};
}

OsResult<size_t> write_some_until(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline,
                                  const Waker* stop) {
  using std::chrono::milliseconds;
  assert(!bytes.empty());
  for (;;) {
    // The write is tried before any wait: on a non-blocking descriptor it takes what fits, and
    // only EAGAIN leads to a poll.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) return OsError{"write", 0, "wrote no bytes"};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return last_error("write");
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= milliseconds(0)) return size_t{0};
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop != nullptr ? stop->wait_fd() : -1, POLLIN, 0}};
    const auto wait = std::min<int64_t>(std::chrono::ceil<milliseconds>(left).count(), 60'000);
    // An interrupted poll falls through to a new write attempt, which recomputes the time left.
    if (::poll(fds, 2, static_cast<int>(wait)) < 0 && errno != EINTR) return last_error("poll");
    if (fds[1].revents != 0) return OsError{"wait", CANCELLED, {}};
  }
}

void ignore_broken_pipe_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  // No signal is blocked while the handler is set, since SIG_IGN runs no code.
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

void write_fatal_error_line(std::string_view text, int fd) {
  std::string line = "marvolt-lsp error: ";
  // A 1500-byte ASCII text keeps 1024 bytes, and the line is 19 + 1024 + 3 + 1 = 1047 bytes,
  // within one write_chunk piece.
  const std::string_view kept = unicode::utf8_prefix(text, FATAL_ERROR_TEXT_BYTES);
  line.append(kept);
  if (kept.size() < text.size()) line.append("...");
  line.push_back('\n');
  [[maybe_unused]] const auto status =
      write_all_until(fd, line, std::chrono::steady_clock::now() + FATAL_ERROR_WRITE_BOUND);
}

int run_reporting_fatal_errors(const std::function<std::optional<std::string>()>& body, int fd) {
  std::optional<std::string> error;
  try {
    // An error text that body returns and an exception that escapes it both end in the same fatal
    // line and exit status 1.
    error = body();
  } catch (const std::exception& e) {
    // std::exception is caught before the catch-all, so its what() text is kept rather than the
    // generic words.
    error = e.what();
  } catch (...) {
    error = "unknown exception";
  }
  if (!error) return 0;
  write_fatal_error_line(*error, fd);
  return 1;
}

}  // namespace marvolt::os
