// A multi-producer queue between threads with blocking and deadline receives and a close that
// the receiver sees only after every queued value; a push can be held within a memory budget.
// The editor connection's writer takes its messages from one; the two-lane Inbox (inbox.h) is
// the select over sources.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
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
      const auto has_room = [&] { return closed_ || values_.empty() || bytes_ + weight <= budget || budget == 0; };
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
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(values_);
      bytes_ = 0;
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
    ready_.wait(lock, [&] { return !values_.empty() || closed_; });
    return take(lock);
  }

  // Waits until `deadline` at the latest. A deadline in the past still takes a ready value.
  template <typename Clock, typename Duration>
  Received<T> receive_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_until(lock, deadline, [&] { return !values_.empty() || closed_; })) {
      return TimedOut{};
    }
    if (auto value = take(lock)) return std::move(*value);
    return Closed{};
  }

 private:
  struct Weighed {
    T value;
    size_t weight = 0;
  };

  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (values_.empty()) return std::nullopt;
    T value = std::move(values_.front().value);
    bytes_ -= values_.front().weight;
    values_.pop_front();
    room_.notify_all();
    return value;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<Weighed> values_;
  size_t bytes_ = 0;
  bool closed_ = false;
};

}  // namespace marvolt::lsp
