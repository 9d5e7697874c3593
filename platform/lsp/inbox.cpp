/*
 * Implements the two-lane inbox. Producers push under mutex_, wait on room_ while their lane is
 * over budget, and signal changed_. Receivers wait on changed_ and take one message at a time.
 * Each lane keeps a running total of message_weight estimates next to its deque. Every push, take,
 * drop or re-marking must adjust that total and the batched, barrier and droppable counters
 * together, through mark_editor, forget_editor and forget_child. Lane states go from Open to
 * Closed to Reported, or to Released from any state, and ready reads them to decide whether a lane
 * can deliver.
 */
#include "platform/lsp/inbox.h"

#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace marvolt::lsp {
namespace {

// A value's own allocation and bookkeeping, and a map node's, roughly as the library lays them out.
constexpr size_t VALUE_COST = sizeof(Json) + 16;
// Each object member adds this plus its key's length, on top of the VALUE_COST of its value.
constexpr size_t MEMBER_COST = 48;

constexpr std::string_view PUBLISH_DIAGNOSTICS = "textDocument/publishDiagnostics";

}  // namespace

// A Request weighs its method name plus its params. A Notification adds, for each text_params
// member, its key's length and the size its json points to. A Response costs one VALUE_COST plus
// its result, and also its error's message and data when present.
size_t message_weight(const Message& message) {
  if (const auto* request = std::get_if<Request>(&message)) {
    return request->method.size() + message_weight(request->params);
  }
  if (const auto* notification = std::get_if<Notification>(&message)) {
    size_t weight = notification->method.size() + message_weight(notification->params);
    for (const auto& member : notification->text_params) weight += member.key.size() + member.json->size();
    return weight;
  }
  const auto& response = std::get<Response>(message);
  size_t weight = VALUE_COST;
  if (response.result) weight += message_weight(*response.result);
  if (response.error) {
    weight += response.error->message.size();
    if (response.error->data) weight += message_weight(*response.error->data);
  }
  return weight;
}

namespace {

// The document a child's diagnostics notification is about; null for any other message.
const Json* diagnostics_uri(const Json& value) {
  // Only an object whose method is exactly the publishDiagnostics name and whose params.uri is a
  // string yields a uri. Any other message yields null and never supersedes or gets superseded.
  if (!value.is_object()) return nullptr;
  const auto method = value.find("method");
  if (method == value.end() || !method->is_string() || method->get_ref<const std::string&>() != PUBLISH_DIAGNOSTICS) {
    return nullptr;
  }
  const auto* uri = find_pointer(value, "/params/uri");
  return uri != nullptr && uri->is_string() ? uri : nullptr;
}

Lane other(Lane lane) {
  switch (lane) {
    case Lane::Editor:
      return Lane::Child;
    case Lane::Child:
      return Lane::Editor;
  }
  return Lane::Editor;
}

}  // namespace

size_t message_weight(const Json& value) {
  // Without recursion: the value may come from anywhere, not only from the depth-limited reader.
  size_t total = 0;
  // Each value is visited once. Example: {"a":"xy"} costs 2 * VALUE_COST + MEMBER_COST + 1 + 2.
  std::vector<const Json*> stack{&value};
  while (!stack.empty()) {
    const Json* next = stack.back();
    stack.pop_back();
    total += VALUE_COST;
    if (next->is_string()) {
      total += next->get_ref<const std::string&>().size();
    } else if (next->is_object()) {
      for (auto member = next->begin(); member != next->end(); ++member) {
        total += MEMBER_COST + member.key().size();
        stack.push_back(&member.value());
      }
    } else if (next->is_array()) {
      for (const auto& item : *next) stack.push_back(&item);
    }
  }
  return total;
}

// An empty lane always has room, so a message larger than the whole budget still enters alone
// instead of blocking for ever.
bool Inbox::has_room(Lane lane, size_t weight) const {
  switch (lane) {
    case Lane::Editor:
      return editor_unbounded_ || editor_.empty() || editor_bytes_ + weight <= budget_.editor_bytes;
    case Lane::Child:
      return child_unbounded_ || child_.empty() || child_bytes_ + weight <= budget_.child_bytes;
  }
  return true;
}

// Only a diagnostics notification supersedes. Every queued one for the same uri is erased, and its
// bytes leave the lane's totals through forget_child.
void Inbox::drop_superseded_diagnostics(const Json& value) {
  const Json* uri = diagnostics_uri(value);
  if (uri == nullptr) return;
  std::erase_if(child_, [&](const Weighed<Json>& queued) {
    const Json* queued_uri = diagnostics_uri(queued.value);
    if (queued_uri == nullptr || *queued_uri != *uri) return false;
    forget_child(queued);
    return true;
  });
}

void Inbox::mark_editor(Weighed<Message>& queued) {
  // A barrier is never batched. A message pushed while any barrier is queued stays unbatched, even
  // after that barrier is taken, until set_editor_batching marks the lane again.
  queued.barrier = barrier_ && barrier_(queued.value);
  queued.batched = batched_ && editor_barriers_ == 0 && !queued.barrier && batched_(queued.value);
  if (queued.barrier) ++editor_barriers_;
  if (queued.batched) ++editor_batched_;
  editor_bytes_ += queued.weight;
}

// Must undo exactly what mark_editor added, using the flags stored on the message.
void Inbox::forget_editor(const Weighed<Message>& queued) {
  if (queued.barrier) --editor_barriers_;
  if (queued.batched) --editor_batched_;
  editor_bytes_ -= queued.weight;
}

void Inbox::forget_child(const Weighed<Json>& queued) {
  if (queued.droppable) child_droppable_bytes_ -= queued.weight;
  child_bytes_ -= queued.weight;
}

bool Inbox::push_editor(Message message) {
  // The weight is computed before locking, since it walks the whole message. The wait ends on room
  // or when the lane leaves Open, and a lane that is no longer Open refuses the message.
  const size_t weight = message_weight(message);
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return editor_state_ != LaneState::Open || has_room(Lane::Editor, weight); });
    if (editor_state_ != LaneState::Open) return false;
    editor_.push_back({std::move(message), weight});
    mark_editor(editor_.back());
  }
  changed_.notify_all();
  return true;
}

bool Inbox::push_child(Json value) {
  const size_t weight = message_weight(value);
  {
    std::unique_lock lock(mutex_);
    const bool droppable = droppable_ && droppable_(value);
    if (droppable && child_state_ == LaneState::Open) {
      // The first droppable message is admitted whenever the lane has room. Example with a 256 KiB
      // share: 200 KiB queued plus a new 100 KiB exceeds it, so the new one is counted as dropped
      // and the push still reports true.
      const bool over_share =
          child_droppable_bytes_ > 0 && child_droppable_bytes_ + weight > budget_.child_droppable_bytes;
      if (over_share || !has_room(Lane::Child, weight)) {
        ++child_dropped_;
        return true;
      }
    }
    // Superseded diagnostics are cleared before waiting, so that a new diagnostics notification
    // may fit without blocking.
    if (child_state_ == LaneState::Open && !has_room(Lane::Child, weight)) drop_superseded_diagnostics(value);
    room_.wait(lock, [&] { return child_state_ != LaneState::Open || has_room(Lane::Child, weight); });
    if (child_state_ != LaneState::Open) return false;
    child_.push_back({std::move(value), weight, false, false, droppable});
    child_bytes_ += weight;
    if (droppable) child_droppable_bytes_ += weight;
  }
  changed_.notify_all();
  return true;
}

void Inbox::close(Lane lane) {
  {
    std::lock_guard lock(mutex_);
    LaneState& state = lane == Lane::Editor ? editor_state_ : child_state_;
    // A lane that is Released or Reported stays so. Waking both condition variables lets a
    // receiver see LaneClosed and a blocked pusher give up.
    if (state != LaneState::Open) return;
    state = LaneState::Closed;
  }
  changed_.notify_all();
  room_.notify_all();
}

void Inbox::release(Lane lane) {
  // The queues are swapped out under the lock and destroyed when these locals go out of scope. The
  // counters restart at zero.
  std::deque<Weighed<Message>> dropped_editor;
  std::deque<Weighed<Json>> dropped_child;
  {
    std::lock_guard lock(mutex_);
    switch (lane) {
      case Lane::Editor:
        editor_state_ = LaneState::Released;
        dropped_editor.swap(editor_);
        editor_bytes_ = 0;
        editor_batched_ = 0;
        editor_barriers_ = 0;
        break;
      case Lane::Child:
        child_state_ = LaneState::Released;
        dropped_child.swap(child_);
        child_bytes_ = 0;
        child_droppable_bytes_ = 0;
        break;
    }
  }
  // A producer waiting for room learns that the lane is gone.
  room_.notify_all();
  // The dropped messages are destroyed here, outside the lock.
}

void Inbox::lift_budget(Lane lane) {
  {
    std::lock_guard lock(mutex_);
    switch (lane) {
      case Lane::Editor:
        editor_unbounded_ = true;
        break;
      case Lane::Child:
        child_unbounded_ = true;
        break;
    }
  }
  // has_room now holds for this lane, so every waiting pusher rechecks and goes on.
  room_.notify_all();
}

size_t Inbox::queued(Lane lane) const {
  std::lock_guard lock(mutex_);
  switch (lane) {
    case Lane::Editor:
      return editor_.size();
    case Lane::Child:
      return child_.size();
  }
  return 0;
}

// Counters restart and every queued message is marked again in queue order. A barrier therefore
// stops the batching of the messages behind it.
void Inbox::set_editor_batching(MessageTest batched, MessageTest barrier) {
  std::lock_guard lock(mutex_);
  batched_ = std::move(batched);
  barrier_ = std::move(barrier);
  editor_batched_ = 0;
  editor_barriers_ = 0;
  editor_bytes_ = 0;
  for (auto& queued : editor_) mark_editor(queued);
}

std::vector<Message> Inbox::take_editor_batch() {
  std::vector<Message> batch;
  {
    std::lock_guard lock(mutex_);
    if (editor_batched_ == 0) return batch;
    // Only the stretch up to the last batched message changes; what lies behind stays put.
    std::vector<Weighed<Message>> passed;
    auto end = editor_.begin();
    // Example: with [B1, X, B2, Y], where B marks batched, the loop stops right after B2. The
    // batch is [B1, B2], and the lane becomes [X, Y].
    while (editor_batched_ > 0) {
      forget_editor(*end);
      if (end->batched) {
        batch.push_back(std::move(end->value));
      } else {
        passed.push_back(std::move(*end));
      }
      ++end;
    }
    editor_.erase(editor_.begin(), end);
    editor_.insert(editor_.begin(), std::make_move_iterator(passed.begin()), std::make_move_iterator(passed.end()));
    // Every passed message is unbatched, so only its barrier mark and its weight are counted
    // again.
    for (auto& queued : passed) {
      // Back in the lane: counted again, under the marks they had.
      if (queued.barrier) ++editor_barriers_;
      editor_bytes_ += queued.weight;
    }
  }
  room_.notify_all();
  return batch;
}

// The queued messages are marked again from the front, so the oldest droppable ones fill the share
// and later ones past it are dropped. A dropped message leaves only child_bytes_, because its
// bytes were never added to the droppable total.
void Inbox::set_child_droppable(JsonTest droppable) {
  {
    std::lock_guard lock(mutex_);
    droppable_ = std::move(droppable);
    child_droppable_bytes_ = 0;
    // What waits already is held to the share too, keeping the oldest.
    std::erase_if(child_, [&](Weighed<Json>& queued) {
      queued.droppable = droppable_ && droppable_(queued.value);
      if (!queued.droppable) return false;
      if (child_droppable_bytes_ > 0 && child_droppable_bytes_ + queued.weight > budget_.child_droppable_bytes) {
        child_bytes_ -= queued.weight;
        ++child_dropped_;
        return true;
      }
      child_droppable_bytes_ += queued.weight;
      return false;
    });
  }
  room_.notify_all();
}

size_t Inbox::take_dropped_child() {
  std::lock_guard lock(mutex_);
  return std::exchange(child_dropped_, 0);
}

// An empty lane is ready only while Closed, so that its LaneClosed is reported once. A Reported or
// Released lane never delivers again.
bool Inbox::ready(Lane lane) const {
  switch (lane) {
    case Lane::Editor:
      return !editor_.empty() || editor_state_ == LaneState::Closed;
    case Lane::Child:
      return !child_.empty() || child_state_ == LaneState::Closed;
  }
  return false;
}

// Called with the lock held and only for a ready lane. An empty queue therefore means the lane is
// Closed, and it is moved to Reported.
InboxEvent Inbox::take(Lane lane) {
  switch (lane) {
    case Lane::Editor:
      if (!editor_.empty()) {
        FromEditor event{std::move(editor_.front().value)};
        forget_editor(editor_.front());
        editor_.pop_front();
        room_.notify_all();
        return event;
      }
      editor_state_ = LaneState::Reported;
      return LaneClosed{Lane::Editor};
    case Lane::Child:
      if (!child_.empty()) {
        FromChild event{std::move(child_.front().value)};
        forget_child(child_.front());
        child_.pop_front();
        room_.notify_all();
        return event;
      }
      child_state_ = LaneState::Reported;
      return LaneClosed{Lane::Child};
  }
  return TimedOut{};
}

void Inbox::interrupt(int signal) {
  {
    std::lock_guard lock(mutex_);
    if (!interrupted_) interrupted_ = signal;
  }
  changed_.notify_all();
}

std::optional<int> Inbox::interrupted() const {
  std::lock_guard lock(mutex_);
  return interrupted_;
}

// wait_until checks the predicate before waiting, so a deadline in the past still takes a ready
// event. An interrupt wins over queued messages.
InboxEvent Inbox::receive(std::optional<os::SteadyTime> deadline) {
  std::unique_lock lock(mutex_);
  const auto any_ready = [&] { return interrupted_ || ready(Lane::Editor) || ready(Lane::Child); };
  if (deadline) {
    if (!changed_.wait_until(lock, *deadline, any_ready)) return TimedOut{};
  } else {
    changed_.wait(lock, any_ready);
  }
  if (interrupted_) return Interrupted{*interrupted_};
  // Take turns: the lane tried first this time is tried second next time.
  const Lane first = ready(next_first_) ? next_first_ : other(next_first_);
  next_first_ = other(first);
  return take(first);
}

InboxEvent Inbox::receive_from(Lane lane, std::optional<os::SteadyTime> deadline) {
  std::unique_lock lock(mutex_);
  const auto lane_ready = [&] { return interrupted_ || ready(lane); };
  if (deadline) {
    if (!changed_.wait_until(lock, *deadline, lane_ready)) return TimedOut{};
  } else {
    changed_.wait(lock, lane_ready);
  }
  if (interrupted_) return Interrupted{*interrupted_};
  // A lane that is no longer Open but still has messages delivers them before its LaneClosed.
  return take(lane);
}

}  // namespace marvolt::lsp
