// A multi-producer queue between threads with blocking and deadline receives and a close that
// the receiver sees only after every queued value; a push can be held within a memory budget,
// and values of lesser urgency wait behind all others or are dropped. The editor connection's
// writer takes its messages from one; the two-lane Inbox (inbox.h) is the select over sources.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

namespace marvolt::lsp {

struct Closed {
  bool operator==(const Closed&) const = default;
};
struct TimedOut {
  bool operator==(const TimedOut&) const = default;
};

template <typename T>
using Received = std::variant<T, Closed, TimedOut>;

enum class LaterPush : uint8_t { Queued, Dropped, Closed };

template <typename T>
class Queue {
 public:
  // Appends a value; false (and the value is dropped) once the queue is closed.
  bool push(T value) { return push_within(std::move(value), 0, 0, nullptr); }

  // Appends a value that holds `weight` bytes. When the queued values would then hold more than
  // `budget`, the queued values that `superseded` picks are dropped first, and when that does
  // not make room the caller waits until the receiver has taken enough (a value is always taken
  // into an empty queue). False (and the value is dropped) once the queue is closed.
  bool push_within(T value, size_t weight, size_t budget, const std::function<bool(const T&)>& superseded) {
    {
      std::unique_lock lock(mutex_);
      const auto has_room = [&] { return closed_ || is_empty() || bytes_ + weight <= budget || budget == 0; };
      if (!has_room() && superseded) {
        std::erase_if(values_, [&](const Weighed& queued) {
          if (!superseded(queued.value)) return false;
          bytes_ -= queued.weight;
          return true;
        });
      }
      room_.wait(lock, has_room);
      if (closed_) return false;
      values_.push_back({std::move(value), weight});
      bytes_ += weight;
    }
    ready_.notify_one();
    return true;
  }

  // Appends a value that is received only when no value of push_within waits; such values keep
  // their order among themselves. A value that is not `droppable` waits for room as push_within
  // does (without superseding). A droppable one never waits: it is dropped when the droppable
  // values queued would then hold more than `droppable_budget` (one is always taken when none
  // is queued) or all values more than `budget`.
  LaterPush push_later(T value, size_t weight, size_t budget, bool droppable, size_t droppable_budget) {
    {
      std::unique_lock lock(mutex_);
      const auto has_room = [&] { return closed_ || is_empty() || bytes_ + weight <= budget || budget == 0; };
      if (droppable && !closed_) {
        const bool over_share = droppable_bytes_ > 0 && droppable_bytes_ + weight > droppable_budget;
        if (over_share || !has_room()) return LaterPush::Dropped;
      }
      room_.wait(lock, has_room);
      if (closed_) return LaterPush::Closed;
      later_.push_back({std::move(value), weight, droppable});
      bytes_ += weight;
      if (droppable) droppable_bytes_ += weight;
    }
    ready_.notify_one();
    return LaterPush::Queued;
  }

  // Refuses further pushes; values already queued are still received.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
  }

  // Refuses further pushes and drops what is queued: the receiver has let go.
  void close_and_clear() {
    std::deque<Weighed> dropped;
    std::deque<Weighed> dropped_later;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(values_);
      dropped_later.swap(later_);
      bytes_ = 0;
      droppable_bytes_ = 0;
    }
    ready_.notify_all();
    room_.notify_all();
  }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Waits for the next value; nothing once the queue is closed and empty.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !is_empty() || closed_; });
    return take(lock);
  }

  // Waits until `deadline` at the latest. A deadline in the past still takes a ready value.
  template <typename Clock, typename Duration>
  Received<T> receive_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_until(lock, deadline, [&] { return !is_empty() || closed_; })) {
      return TimedOut{};
    }
    if (auto value = take(lock)) return std::move(*value);
    return Closed{};
  }

 private:
  struct Weighed {
    T value;
    size_t weight = 0;
    bool droppable = false;
  };

  bool is_empty() const { return values_.empty() && later_.empty(); }

  std::optional<T> take(std::unique_lock<std::mutex>&) {
    auto& from = values_.empty() ? later_ : values_;
    if (from.empty()) return std::nullopt;
    T value = std::move(from.front().value);
    bytes_ -= from.front().weight;
    if (from.front().droppable) droppable_bytes_ -= from.front().weight;
    from.pop_front();
    room_.notify_all();
    return value;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<Weighed> values_;
  std::deque<Weighed> later_;
  size_t bytes_ = 0;           // of both deques
  size_t droppable_bytes_ = 0;  // of the droppable values in later_
  bool closed_ = false;
};

}  // namespace marvolt::lsp
