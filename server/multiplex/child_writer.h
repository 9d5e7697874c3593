// The writer of the child's standard input: a thread of its own that takes the messages from a
// ChildQueue and writes them, so that the event loop never waits on a child that is busy and
// reads its input late. A child is given up only when the queue has stayed over its budget for
// tens of seconds: one that is slow to read is still healthy, one that reads nothing while the
// editor goes on sending is stuck.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/lsp/inbox.h"
#include "platform/lsp/json.h"
#include "platform/os/clock.h"
#include "platform/os/io.h"

namespace marvolt::multiplex {

constexpr const char* CHILD_WRITER_THREAD_NAME = "marvolt-child-lsp-writer";

// What the messages waiting for the child may hold (lsp::message_weight bytes) before the queue
// counts as full. Full texts fold, so it holds about one text per open document.
constexpr size_t CHILD_INPUT_BUDGET_BYTES = size_t{64} << 20;
// How long the queue may stay full before the child is taken for stuck. A checker busy with a
// large project can keep from reading for many seconds and is still healthy.
constexpr std::chrono::seconds CHILD_STUCK_TIMEOUT{30};

struct ChildInputLimits {
  size_t budget_bytes = CHILD_INPUT_BUDGET_BYTES;
  std::chrono::milliseconds stuck_after = CHILD_STUCK_TIMEOUT;
};

// Why the writer ended before it was closed.
enum class InputFailure : uint8_t {
  None,         // still writing, or closed by its owner
  WriteFailed,  // a write to the child failed (the child has gone)
  Stuck,        // the queue stayed full for `stuck_after`
};

// The owner's handle of the writer. Move-only; dropping it closes the writer.
class ChildInput {
 public:
  struct State;

  // Starts the detached thread CHILD_WRITER_THREAD_NAME over `stdin_pipe`, which must be
  // non-blocking. The thread writes each message as one frame ("Content-Length: {n}\r\n\r\n" and
  // the compact JSON text, members in key order), in queue order. When it fails (InputFailure)
  // it drops what waits, refuses later messages and closes `inbox`'s Child lane, so that the
  // event loop learns of it as of any other end of the child. Empty optional when the thread
  // cannot be started. Requires: `inbox` is not null.
  static std::optional<ChildInput> start(os::Fd stdin_pipe, std::shared_ptr<lsp::Inbox> inbox,
                                         ChildInputLimits limits = {});

  ChildInput(ChildInput&&) noexcept = default;
  ChildInput& operator=(ChildInput&& other) noexcept;
  ChildInput(const ChildInput&) = delete;
  ChildInput& operator=(const ChildInput&) = delete;
  ~ChildInput();

  // Hands a message to the writer (queue_child_message, child_queue.h) without waiting;
  // `expires` marks a request that nobody waits for after that time. False, and the message is
  // dropped, once the writer has failed or been closed.
  bool queue(lsp::Json message, std::optional<os::SteadyTime> expires = std::nullopt);

  InputFailure failure() const;

  // Stops the writer without writing what waits; the thread closes the child's input as it
  // ends. Later messages are refused.
  void close();

 private:
  explicit ChildInput(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace marvolt::multiplex
