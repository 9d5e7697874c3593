#include "platform/lsp/child_reader.h"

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

void child_reader_loop(const os::Fd& stdout_pipe, Inbox& inbox) {
  CloseChildLane closer{inbox};
  const int fd = stdout_pipe.get();
  FrameReader reader([fd](std::span<char> buffer) { return os::read_some(fd, buffer); }, LengthHeader::ExactCase,
                     CHILD_READ_BUFFER_SIZE);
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

bool start_child_reader(os::Fd stdout_pipe, std::shared_ptr<Inbox> inbox) {
  // std::function needs a copyable callable, so the move-only pipe travels in a shared_ptr.
  auto pipe = std::make_shared<os::Fd>(std::move(stdout_pipe));
  return os::start_detached_thread(CHILD_READER_THREAD_NAME, [pipe, inbox = std::move(inbox)] {
    child_reader_loop(*pipe, *inbox);
    pipe->reset();
  });
}

}  // namespace marvolt::lsp
