#include "platform/lsp/child_reader.h"

#include "platform/lsp/framing.h"
#include "platform/os/thread.h"

namespace marvolt::lsp {
namespace {

// Closes the Child lane however the loop ends, an exception included.
struct CloseChildLane {
  Inbox& inbox;
  ~CloseChildLane() { inbox.close(Lane::Child); }
};

void child_reader_loop(const os::Fd& stdout_pipe, Inbox& inbox) {
  CloseChildLane closer{inbox};
  const int fd = stdout_pipe.get();
  FrameReader reader([fd](std::span<char> buffer) { return os::read_some(fd, buffer); }, LengthHeader::ExactCase,
                     CHILD_READ_BUFFER_SIZE);
  for (;;) {
    auto next = reader.read_json();
    // The end of the output and every error end the loop alike: the server only learns that
    // the child's lane closed, and the error text is shown nowhere.
    auto* value = std::get_if<Json>(&next);
    if (value == nullptr) return;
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
