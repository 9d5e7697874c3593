// The link to the running child language server: the process with its standard input and
// output on pipes, the reader thread that frames the child's output into the inbox's Child
// lane, and the synchronous writer the main thread uses, which gives up on a child that does
// not take its input. Also the two ways the link ends:
// closed (a failed write, or the child's output ended) and stopped at shutdown.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/lsp/inbox.h"
#include "platform/lsp/json.h"
#include "platform/os/io.h"
#include "platform/os/process.h"
#include "server/multiplex/command.h"

namespace marvolt::multiplex {

// The receiving end of the child's messages: the inbox's Child lane. Letting go of it (on
// destruction) releases the lane, so queued messages are dropped and the reader thread ends at
// its next message. Move-only.
class ChildMessages {
 public:
  ChildMessages() = default;
  explicit ChildMessages(std::shared_ptr<lsp::Inbox> inbox) : inbox_(std::move(inbox)) {}
  ChildMessages(ChildMessages&& other) noexcept = default;
  ChildMessages& operator=(ChildMessages&& other) noexcept;
  ChildMessages(const ChildMessages&) = delete;
  ChildMessages& operator=(const ChildMessages&) = delete;
  ~ChildMessages();

  // Null once moved from or released.
  lsp::Inbox* inbox() const { return inbox_.get(); }
  void release();

 private:
  std::shared_ptr<lsp::Inbox> inbox_;
};

// How long one message to the child may take to go into its input. A child that does not
// read for that long is treated as failed: the main thread must not wait on it.
constexpr std::chrono::seconds CHILD_WRITE_TIMEOUT{2};

struct ChildServer {
  os::Process process;     // for stop_child_server; never waited for otherwise
  ChildMessages messages;  // the child's messages arrive in the inbox's Child lane, in order
  os::Fd stdin_pipe;       // write end of the child's standard input
};

// Starts `command` with piped standard input and output (standard error, environment and
// working directory are the server's own) and the detached reader thread
// "marvolt-child-lsp-reader", which pushes each framed JSON message of the child into
// `inbox`'s Child lane and closes the lane when the output ends or cannot be framed. Empty
// optional, silently, when the process or the thread cannot be started (a started process is
// then left running with its pipes closed). Writes to a child that has gone return an error
// instead of raising SIGPIPE. Requires: `inbox` is not null.
std::optional<ChildServer> spawn_child_server(const ChildCommand& command, std::shared_ptr<lsp::Inbox> inbox);

// Writes one frame, "Content-Length: {n}\r\n\r\n" and the compact JSON text (members in key
// order), waiting until the pipe took every byte, but no longer than CHILD_WRITE_TIMEOUT (then
// the timed-out error, os::is_timed_out). The link is left as it is on an error: the caller
// closes it, and stops the child first after a time-out.
[[nodiscard]] os::OsStatus write_child_message(ChildServer& child, const lsp::Json& message);

// Releases the link without terminating the process: closes the child's standard input and
// lets go of its messages. The child then sees the end of its input.
void close_child_server(ChildServer child);

// Kills the child process and waits for it, without a time limit, ignoring errors of both;
// nothing without a child. The ChildServer stays in place, to be released when dropped.
void stop_child_server(std::optional<ChildServer>& child);

}  // namespace marvolt::multiplex
