#include "platform/lsp/child_reader.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "platform/lsp/framing.h"
#include "platform/lsp/refusal.h"
#include "platform/os/thread.h"

namespace marvolt::lsp {
namespace {

// Closes the Child lane however the loop ends, an exception included.
struct CloseChildLane {
  Inbox& inbox;
  ~CloseChildLane() { inbox.close(Lane::Child); }
};

// What goes to the lane in place of a message refused for its values: a response as an error
// of the same id, so that the request waiting for it is answered; a request or a notification
// as the log line that tells the editor it was dropped (the reader cannot answer the child).
std::optional<Json> stand_in(OversizedBody refused) {
  auto classified = message_from_json(std::move(refused.envelope));
  auto* message = std::get_if<Message>(&classified);
  if (message == nullptr) return std::nullopt;
  if (const auto* response = std::get_if<Response>(message)) {
    return message_to_json(refused_response_stand_in(*response, refused.what));
  }
  return message_to_json(refused_message_log(*message, Peer::Child, refused.what));
}

// The child's output as the frame reader sees it. A process that the child started keeps the
// output open as long as it lives, so the end of the child's process, not of its output, ends
// the reading: what the pipe holds when the end is seen is all the child wrote (its writes were
// done before it exited), and that rest is read without waiting, then the output counts as ended.
struct ChildOutput {
  int fd = -1;
  const os::Waker& ended;
  std::optional<size_t> rest;  // once the process has ended: the bytes still to read
};

os::OsResult<size_t> read_child_output(ChildOutput& output, std::span<char> buffer) {
  if (!output.rest) {
    auto read = os::read_some(output.fd, buffer, &output.ended);
    const auto* error = std::get_if<os::OsError>(&read);
    if (error == nullptr || !os::is_cancelled(*error)) return read;
    auto held = os::readable_bytes(output.fd);
    if (const auto* failed = std::get_if<os::OsError>(&held)) return *failed;
    output.rest = std::get<size_t>(held);
  }
  if (*output.rest == 0) return size_t{0};
  // Only this thread reads the pipe, so the bytes counted are there and the read does not wait.
  auto read = os::read_some(output.fd, buffer.first(std::min(buffer.size(), *output.rest)));
  if (const auto* count = std::get_if<size_t>(&read)) *output.rest = *count == 0 ? 0 : *output.rest - *count;
  return read;
}

void child_reader_loop(const os::Fd& stdout_pipe, const os::Waker& child_ended, Inbox& inbox) {
  CloseChildLane closer{inbox};
  ChildOutput output{stdout_pipe.get(), child_ended, std::nullopt};
  FrameReader reader([&output](std::span<char> buffer) { return read_child_output(output, buffer); },
                     LengthHeader::ExactCase, CHILD_READ_BUFFER_SIZE);
  for (;;) {
    auto next = reader.read_json();
    std::optional<Json> value;
    if (auto* read = std::get_if<Json>(&next)) value = std::move(*read);
    if (auto* refused = std::get_if<OversizedBody>(&next)) {
      value = stand_in(std::move(*refused));
      if (!value) continue;
    }
    // The end of the output and every error end the loop alike: the server only learns that
    // the child's lane closed, and the error text is shown nowhere.
    if (!value) return;
    if (!inbox.push_child(std::move(*value))) return;
  }
}

}  // namespace

bool start_child_reader(os::Fd stdout_pipe, std::shared_ptr<const os::Waker> child_ended,
                        std::shared_ptr<Inbox> inbox) {
  assert(child_ended && inbox);
  // std::function needs a copyable callable, so the move-only pipe travels in a shared_ptr.
  auto pipe = std::make_shared<os::Fd>(std::move(stdout_pipe));
  return os::start_detached_thread(CHILD_READER_THREAD_NAME,
                                   [pipe, child_ended = std::move(child_ended), inbox = std::move(inbox)] {
                                     child_reader_loop(*pipe, *child_ended, *inbox);
                                     pipe->reset();
                                   });
}

}  // namespace marvolt::lsp
