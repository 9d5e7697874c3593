// The messages that wait for the child's writer thread (child_writer.h). A child that is busy
// reads its input late, and the server must not make it catch up on texts nobody needs any
// more: a full text of a document that the child has not been sent yet takes the newest text
// instead, and a request already answered without the child is left out. The queue also keeps
// how long it has held more than its budget, which is what marks a child that no longer reads.
// No threads here: the writer locks around every call.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

#include "platform/lsp/json.h"
#include "platform/os/clock.h"

namespace marvolt::multiplex {

struct QueuedMessage {
  lsp::Json message;
  size_t weight = 0;                      // lsp::message_weight of the message
  std::optional<os::SteadyTime> expires;  // a forwarded request's deadline; past it nobody waits for it
};

struct ChildQueue {
  std::deque<QueuedMessage> messages;  // in the order the child is to read them
  size_t bytes = 0;                    // the weights of `messages`
  size_t budget = 0;                   // past it the queue is full
  std::optional<os::SteadyTime> full_since;  // set while `bytes` is above `budget`: since when
};

// Adds a message for the child, never waiting. First drops the queued requests whose `expires`
// is at or before `now`, folding the full texts they held apart as below. A "textDocument/didChange" (one content change, the whole text) of a
// document whose latest queued message is its own didOpen or didChange folds into that message
// instead of queueing behind it, provided only document notifications of other documents are
// queued after it: a didOpen then carries the new version and text, a didChange is replaced.
// So the child still sees didOpen before didChange, increasing versions and didClose last, and
// never a request on a text newer or older than the one it was asked on. Anything else (a
// didOpen, a didClose, a request, a response, other notifications) is appended.
void queue_child_message(ChildQueue& queue, lsp::Json message, std::optional<os::SteadyTime> expires,
                         os::SteadyTime now);

// Removes and returns the first message, skipping (and dropping) the requests whose `expires`
// is at or before `now`; none when nothing else is left.
std::optional<lsp::Json> take_child_message(ChildQueue& queue, os::SteadyTime now);

// True when the queue has been full without a break for at least `limit`.
bool stayed_full(const ChildQueue& queue, os::SteadyTime now, std::chrono::milliseconds limit);

// Empties the queue.
void clear_child_queue(ChildQueue& queue);

}  // namespace marvolt::multiplex
