#include "platform/lsp/inbox.h"

namespace marvolt::lsp {
namespace {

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

bool Inbox::push_editor(Message message) {
  {
    std::lock_guard lock(mutex_);
    if (editor_state_ != LaneState::Open) return false;
    editor_.push_back(std::move(message));
  }
  changed_.notify_all();
  return true;
}

bool Inbox::push_child(Json value) {
  {
    std::lock_guard lock(mutex_);
    if (child_state_ != LaneState::Open) return false;
    child_.push_back(std::move(value));
  }
  changed_.notify_all();
  return true;
}

void Inbox::close(Lane lane) {
  {
    std::lock_guard lock(mutex_);
    LaneState& state = lane == Lane::Editor ? editor_state_ : child_state_;
    if (state != LaneState::Open) return;
    state = LaneState::Closed;
  }
  changed_.notify_all();
}

void Inbox::release(Lane lane) {
  std::deque<Message> dropped_editor;
  std::deque<Json> dropped_child;
  {
    std::lock_guard lock(mutex_);
    switch (lane) {
      case Lane::Editor:
        editor_state_ = LaneState::Released;
        dropped_editor.swap(editor_);
        break;
      case Lane::Child:
        child_state_ = LaneState::Released;
        dropped_child.swap(child_);
        break;
    }
  }
  // The dropped messages are destroyed here, outside the lock.
}

bool Inbox::ready(Lane lane) const {
  switch (lane) {
    case Lane::Editor:
      return !editor_.empty() || editor_state_ == LaneState::Closed;
    case Lane::Child:
      return !child_.empty() || child_state_ == LaneState::Closed;
  }
  return false;
}

InboxEvent Inbox::take(Lane lane) {
  switch (lane) {
    case Lane::Editor:
      if (!editor_.empty()) {
        FromEditor event{std::move(editor_.front())};
        editor_.pop_front();
        return event;
      }
      editor_state_ = LaneState::Reported;
      return LaneClosed{Lane::Editor};
    case Lane::Child:
      if (!child_.empty()) {
        FromChild event{std::move(child_.front())};
        child_.pop_front();
        return event;
      }
      child_state_ = LaneState::Reported;
      return LaneClosed{Lane::Child};
  }
  return TimedOut{};
}

InboxEvent Inbox::receive(std::optional<os::SteadyTime> deadline) {
  std::unique_lock lock(mutex_);
  const auto any_ready = [&] { return ready(Lane::Editor) || ready(Lane::Child); };
  if (deadline) {
    if (!changed_.wait_until(lock, *deadline, any_ready)) return TimedOut{};
  } else {
    changed_.wait(lock, any_ready);
  }
  // Take turns: the lane tried first this time is tried second next time.
  const Lane first = ready(next_first_) ? next_first_ : other(next_first_);
  next_first_ = other(first);
  return take(first);
}

InboxEvent Inbox::receive_from(Lane lane, std::optional<os::SteadyTime> deadline) {
  std::unique_lock lock(mutex_);
  const auto lane_ready = [&] { return ready(lane); };
  if (deadline) {
    if (!changed_.wait_until(lock, *deadline, lane_ready)) return TimedOut{};
  } else {
    changed_.wait(lock, lane_ready);
  }
  return take(lane);
}

}  // namespace marvolt::lsp
