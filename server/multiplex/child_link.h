// The link to the running child language server: the process with its standard input and
// output on pipes, the reader thread that frames the child's output into the inbox's Child
// lane, and the writer thread that takes the main thread's messages (child_writer.h), so the
// main thread never waits on the child. Also how the link ends, whether the child is lost (its
// process or its output ended, or the writer failed) or the server stops: the child is ended politely, off the
// caller's thread, and waited for before the server exits: it never outlives the server.
#pragma once

#include <memory>
#include <optional>

#include "platform/lsp/inbox.h"
#include "platform/lsp/json.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "server/multiplex/child_writer.h"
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

// Dropping one closes its input first and then ends the process (os::Process), members being
// destroyed in reverse order: a child dropped on any way out, a fatal error's included, is given
// its end of input before it is terminated.
struct ChildServer {
  os::Process process;     // reaped the moment it dies, whoever holds the link
  ChildMessages messages;  // the child's messages arrive in the inbox's Child lane, in order
  ChildInput input;        // the writer of the child's standard input
};

// Starts `command` with piped standard input and output (standard error, environment and
// working directory are the server's own), the detached reader thread
// "marvolt-child-lsp-reader", which pushes each framed JSON message of the child into
// `inbox`'s Child lane and closes the lane when the output ends or cannot be framed, or when the
// process ends, after what it wrote (lsp::start_child_reader), and the writer thread
// (ChildInput::start with `limits`), which closes the lane when it fails. Empty
// optional, silently, when the process or a thread cannot be started (a started process is
// then ended as by end_child_politely, and waited for). Writes to a child that has gone fail instead of
// raising SIGPIPE. The system kills the child when the calling thread ends (os::spawn_process),
// so the server calls it on its main thread: the child goes with the server, however it dies.
// Requires: `inbox` is not null.
std::optional<ChildServer> spawn_child_server(const ChildCommand& command, std::shared_ptr<lsp::Inbox> inbox,
                                              ChildInputLimits limits = {});

// Hands one message to the child's writer, never waiting (ChildInput::queue); false once the
// writer has failed or the link was closed.
bool queue_for_child(ChildServer& child, lsp::Json message, std::optional<os::SteadyTime> expires = std::nullopt);

// Releases the link and ends the child politely: stops the writer, which closes the child's
// standard input, lets go of its messages, and hands the process to a thread of its own that
// gives it time to exit at the end of its input, then sends SIGTERM, then SIGKILL, and waits for
// it (os::end_process_apart); returns at once. Dropping the result waits for the child's end, so
// a caller that must not go on before it simply drops it. A child that has already died was
// reaped when it died, and the end is then at once.
os::ProcessEnding end_child_politely(ChildServer child);

// The "window/showMessage" params (type 2, warning) that tell the editor once that the child
// is lost for the rest of the session, and why (`failure` of its writer; None when its process
// or its output ended: it exited or crashed).
lsp::Json child_lost_params(InputFailure failure);

}  // namespace marvolt::multiplex
