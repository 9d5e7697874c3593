// An unbounded multi-producer queue between threads with blocking and deadline receives and a
// close that the receiver sees only after every queued value. The editor connection's writer
// takes its messages from one; the two-lane Inbox (inbox.h) is the select over sources.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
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
  bool push(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      values_.push_back(std::move(value));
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
  }

  // Refuses further pushes and drops what is queued: the receiver has let go.
  void close_and_clear() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(values_);
    }
    ready_.notify_all();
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
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (values_.empty()) return std::nullopt;
    T value = std::move(values_.front());
    values_.pop_front();
    return value;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> values_;
  bool closed_ = false;
};

}  // namespace marvolt::lsp
