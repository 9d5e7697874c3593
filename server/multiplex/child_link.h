// The link to the running child language server: the process with its standard input and
// output on pipes, the reader thread that frames the child's output into the inbox's Child
// lane, and the writer thread that takes the main thread's messages (child_writer.h), so the
// main thread never waits on the child. Also the ways the link ends: closed (the child's output
// ended or the writer failed: the child is lost) and stopped (at shutdown, or a child that no
// longer reads). Either way the child is ended and waited for: it never outlives the server.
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
// `inbox`'s Child lane and closes the lane when the output ends or cannot be framed, and the
// writer thread (ChildInput::start with `limits`), which closes the lane when it fails. Empty
// optional, silently, when the process or a thread cannot be started (a started process is
// then ended as by close_child_server). Writes to a child that has gone fail instead of
// raising SIGPIPE. Requires: `inbox` is not null.
std::optional<ChildServer> spawn_child_server(const ChildCommand& command, std::shared_ptr<lsp::Inbox> inbox,
                                              ChildInputLimits limits = {});

// Hands one message to the child's writer, never waiting (ChildInput::queue); false once the
// writer has failed or the link was closed.
bool queue_for_child(ChildServer& child, lsp::Json message, std::optional<os::SteadyTime> expires = std::nullopt);

// Releases the link and ends the child: stops the writer, which closes the child's standard
// input, lets go of its messages, and ends the process politely (os::end_process: time to exit
// at the end of its input, then SIGTERM, then SIGKILL) and waits for it. A child that has
// already died was reaped when it died, and this returns at once.
void close_child_server(ChildServer child);

// Ends the child as close_child_server does and waits for it, ignoring errors; nothing without a
// child. The ChildServer stays in place, to be released when dropped.
void stop_child_server(std::optional<ChildServer>& child);

// The "window/showMessage" params (type 2, warning) that tell the editor once that the child
// is lost for the rest of the session, and why (`failure` of its writer; None when its output
// ended: it exited or crashed).
lsp::Json child_lost_params(InputFailure failure);

}  // namespace marvolt::multiplex
