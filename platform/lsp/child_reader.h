// The reader thread of the child language server's standard output: it cuts the output into
// messages and hands each one, parsed, to the Child lane of the server's inbox, until the child's
// output ends or its process does.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/lsp/inbox.h"
#include "platform/os/io.h"

namespace marvolt::lsp {

constexpr size_t CHILD_READ_BUFFER_SIZE = 8192;
constexpr const char* CHILD_READER_THREAD_NAME = "marvolt-child-lsp-reader";

// Starts the detached thread CHILD_READER_THREAD_NAME. It reads frames from `stdout_pipe`
// (LengthHeader::ExactCase) and pushes each JSON value into the Child lane, in order (a full
// lane drops superseded diagnostics or makes it wait; see Inbox::push_child). A message of
// more values than a message may hold (OversizedBody) is not pushed: a response goes as
// refused_response_stand_in, a request or notification as its refused_message_log, and the
// reading goes on. Once `child_ended` has fired (the child's process has ended) it reads only
// what the output holds at that moment, without waiting for more: a process the child started
// may keep the output open long after, and the child's last messages still arrive. It ends
// at the end of the output or of that rest, at the first framing or JSON error (the error is
// dropped: the lane's closing is all the server learns), or when a push fails because the lane
// was released; then it closes the Child lane and the pipe. Returns false when the thread cannot
// be started; the pipe is then closed and the lane left as it was.
// Requires: `child_ended` and `inbox` are not null.
[[nodiscard]] bool start_child_reader(os::Fd stdout_pipe, std::shared_ptr<const os::Waker> child_ended,
                                      std::shared_ptr<Inbox> inbox);

}  // namespace marvolt::lsp
