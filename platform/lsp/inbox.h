// The server's inbox: one queue with two lanes, the editor's messages and the child
// server's messages, received one at a time with an optional deadline. This is the select
// over both sources that the event loop waits on; a lane can also be received alone (the
// handshakes do that while the other lane keeps its messages). Each lane holds a bounded
// amount of memory, so a loop that falls behind slows its producers instead of growing. The
// loop may gather chosen editor messages from anywhere in their lane, and child messages that
// nobody needs in full are dropped rather than let them hold up the others.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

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

// The process was asked to stop (Inbox::interrupt) by the signal `signal`.
struct Interrupted {
  int signal = 0;
  bool operator==(const Interrupted&) const = default;
};

using InboxEvent = std::variant<FromEditor, FromChild, LaneClosed, TimedOut, Interrupted>;

// What each lane may hold, in approximate bytes of memory (message_weight). A single message
// larger than its lane's budget is still taken when the lane is empty.
struct InboxBudget {
  size_t editor_bytes = size_t{64} << 20;
  size_t child_bytes = size_t{16} << 20;
  // The share of child_bytes that droppable child messages (set_child_droppable) may hold.
  size_t child_droppable_bytes = size_t{256} << 10;
};

// Tests that sort queued messages (set_editor_batching, set_child_droppable).
using MessageTest = std::function<bool(const Message&)>;
using JsonTest = std::function<bool(const Json&)>;

// The memory a parsed message holds, approximately: its strings plus a fixed cost per value.
size_t message_weight(const Json& value);
size_t message_weight(const Message& message);

// Thread-safe. Both lanes are FIFO queues within their budget. A lane without a producer that
// ever closes it (no child started) simply never delivers. Share it with std::shared_ptr
// between the connection, the child's reader thread and the event loop.
class Inbox {
 public:
  explicit Inbox(InboxBudget budget = {}) : budget_(budget) {}

  // Producer side. False (and the value is dropped) when the lane was closed or released.
  // The editor's lane past its budget blocks the pusher until the receiver has taken enough
  // (reading the editor's input pauses). A droppable child message (set_child_droppable) never
  // waits: past child_droppable_bytes of queued droppable messages, or past the lane's budget,
  // it is dropped and counted (take_dropped_child), and the push is still true. Any other child
  // message past the lane's budget first drops the queued "textDocument/publishDiagnostics"
  // notifications of the document the new one is about, which it supersedes; when that does
  // not make room, the pusher blocks likewise.
  bool push_editor(Message message);
  bool push_child(Json value);
  // The producer is done; LaneClosed follows the lane's queued messages.
  void close(Lane lane);

  // Receiver side: lets go of a lane. Its queued messages are dropped, later pushes fail
  // (a child reader then ends at its next message), and no LaneClosed is reported for it.
  void release(Lane lane);

  // Pushes to the lane no longer wait for room: a producer blocked there goes on, and so does
  // every later push. For a producer that is being stopped while nobody receives any more.
  void lift_budget(Lane lane);

  // The number of messages queued in the lane.
  size_t queued(Lane lane) const;

  // The process was asked to stop: from now on every receive and receive_from returns
  // Interrupted at once, ahead of any queued message, so that a wait anywhere (the loop, a
  // handshake) ends. The first signal is kept. For a signal handed on by its watch thread.
  void interrupt(int signal);
  // The signal of interrupt; none before it.
  std::optional<int> interrupted() const;

  // The next event of either lane, waiting until `deadline` at most (for ever without one);
  // Interrupted, every time, once interrupt was called;
  // a deadline in the past still takes a ready event. When both lanes have something ready
  // they take turns, so neither source can starve the other. Within a lane, order is kept.
  // Requires: with no deadline, a lane that can still deliver (else the wait never ends).
  InboxEvent receive(std::optional<os::SteadyTime> deadline = std::nullopt);

  // The next event of one lane only (FromEditor or FromChild, its LaneClosed, or TimedOut), or
  // Interrupted as receive gives it; the other lane keeps its messages for later.
  InboxEvent receive_from(Lane lane, std::optional<os::SteadyTime> deadline = std::nullopt);

  // Chooses the editor messages that take_editor_batch gathers: those that `batched` accepts,
  // but none queued behind a message that `barrier` accepts. Applies to the messages already
  // queued too. The tests run under the inbox's lock, on the pushing thread: they must be
  // quick and must not use the inbox.
  void set_editor_batching(MessageTest batched, MessageTest barrier);

  // Takes every queued editor message chosen by set_editor_batching, in their order, without
  // waiting; the others stay queued in their order. Nothing before set_editor_batching.
  std::vector<Message> take_editor_batch();

  // Chooses the child messages that may be dropped (see push_child). The queued ones are held
  // to the share at once: past it the later ones are dropped and counted. The test runs as
  // those of set_editor_batching do.
  void set_child_droppable(JsonTest droppable);

  // The number of child messages dropped since the last call.
  size_t take_dropped_child();

 private:
  enum class LaneState { Open, Closed, Reported, Released };
  // A queued message with what the lane's accounting needs to know of it.
  template <typename T>
  struct Weighed {
    T value;
    size_t weight = 0;
    bool batched = false;    // editor: gathered by take_editor_batch
    bool barrier = false;    // editor: ends the gathering
    bool droppable = false;  // child: counts against child_droppable_bytes
  };
  bool ready(Lane lane) const;
  InboxEvent take(Lane lane);
  bool has_room(Lane lane, size_t weight) const;
  void drop_superseded_diagnostics(const Json& value);
  void mark_editor(Weighed<Message>& queued);
  void forget_editor(const Weighed<Message>& queued);
  void forget_child(const Weighed<Json>& queued);

  InboxBudget budget_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable room_;
  std::deque<Weighed<Message>> editor_;
  std::deque<Weighed<Json>> child_;
  size_t editor_bytes_ = 0;
  size_t child_bytes_ = 0;
  MessageTest batched_;
  MessageTest barrier_;
  size_t editor_batched_ = 0;   // queued editor messages marked batched
  size_t editor_barriers_ = 0;  // queued editor messages marked barrier
  JsonTest droppable_;
  size_t child_droppable_bytes_ = 0;
  size_t child_dropped_ = 0;
  bool editor_unbounded_ = false;
  bool child_unbounded_ = false;
  LaneState editor_state_ = LaneState::Open;
  LaneState child_state_ = LaneState::Open;
  Lane next_first_ = Lane::Editor;
  std::optional<int> interrupted_;
};

}  // namespace marvolt::lsp
