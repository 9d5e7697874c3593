// The server's inbox: one queue with two lanes, the editor's messages and the child
// server's messages, received one at a time with an optional deadline. This is the select
// over both sources that the event loop waits on; a lane can also be received alone (the
// handshakes do that while the other lane keeps its messages).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/lsp/json.h"
#include "platform/lsp/message.h"
#include "platform/lsp/queue.h"
#include "platform/os/clock.h"

namespace marvolt::lsp {

enum class Lane { Editor, Child };

struct FromEditor {
  Message message;
  bool operator==(const FromEditor&) const = default;
};
struct FromChild {
  Json value;
  bool operator==(const FromChild&) const = default;
};
// The lane's producer finished and every message it queued has been received. Reported once;
// afterwards the lane never delivers again.
struct LaneClosed {
  Lane lane = Lane::Editor;
  bool operator==(const LaneClosed&) const = default;
};

using InboxEvent = std::variant<FromEditor, FromChild, LaneClosed, TimedOut>;

// Thread-safe. Both lanes are unbounded FIFO queues. A lane without a producer that ever
// closes it (no child started) simply never delivers. Share it with std::shared_ptr between
// the connection, the child's reader thread and the event loop.
class Inbox {
 public:
  // Producer side. False (and the value is dropped) when the lane was closed or released.
  bool push_editor(Message message);
  bool push_child(Json value);
  // The producer is done; LaneClosed follows the lane's queued messages.
  void close(Lane lane);

  // Receiver side: lets go of a lane. Its queued messages are dropped, later pushes fail
  // (a child reader then ends at its next message), and no LaneClosed is reported for it.
  void release(Lane lane);

  // The next event of either lane, waiting until `deadline` at most (for ever without one);
  // a deadline in the past still takes a ready event. When both lanes have something ready
  // they take turns, so neither source can starve the other. Within a lane, order is kept.
  // Requires: with no deadline, a lane that can still deliver (else the wait never ends).
  InboxEvent receive(std::optional<os::SteadyTime> deadline = std::nullopt);

  // The next event of one lane only (FromEditor or FromChild, its LaneClosed, or TimedOut);
  // the other lane keeps its messages for later.
  InboxEvent receive_from(Lane lane, std::optional<os::SteadyTime> deadline = std::nullopt);

 private:
  enum class LaneState { Open, Closed, Reported, Released };
  bool ready(Lane lane) const;
  InboxEvent take(Lane lane);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Message> editor_;
  std::deque<Json> child_;
  LaneState editor_state_ = LaneState::Open;
  LaneState child_state_ = LaneState::Open;
  Lane next_first_ = Lane::Editor;
};

}  // namespace marvolt::lsp
