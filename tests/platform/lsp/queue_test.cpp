/*
 * Exercises Queue<T>, a queue that passes values in order between threads. push adds a value, and
 * close makes later pushes fail while values already queued can still be received. receive_until
 * returns a value, Closed or TimedOut by a deadline. push_within bounds what the queue holds: it
 * drops queued values that a predicate marks as superseded, or waits for the receiver when nothing
 * can go. push_later queues values behind all others, and droppable ones are dropped instead of
 * waited for.
 */
#include "platform/lsp/queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/os/clock.h"

namespace marvolt::lsp {
namespace {

using namespace std::chrono_literals;

TEST(Queue, ReceivesInOrderThenClosed) {
  Queue<int> queue;
  EXPECT_TRUE(queue.push(1));
  EXPECT_TRUE(queue.push(2));
  // After close, values already queued are still delivered. Only once the queue is empty does
  // receive give nullopt and receive_until give Closed.
  queue.close();
  EXPECT_FALSE(queue.push(3));
  EXPECT_EQ(queue.receive(), 1);
  EXPECT_EQ(queue.receive_until(os::steady_now()), (Received<int>{2}));
  EXPECT_EQ(queue.receive_until(os::steady_now()), (Received<int>{Closed{}}));
  EXPECT_EQ(queue.receive(), std::nullopt);
}

TEST(Queue, PushPastItsBudgetDropsWhatIsSupersededOrWaits) {
  auto queue = std::make_shared<Queue<std::string>>();
  const auto is_old_a = [](const std::string& queued) { return queued.starts_with("a"); };
  // The predicate marks every queued value starting with "a". With these arguments three values
  // fit, as the fourth push shows.
  ASSERT_TRUE(queue->push_within("a1", 10, 30, is_old_a));
  ASSERT_TRUE(queue->push_within("b1", 10, 30, is_old_a));
  ASSERT_TRUE(queue->push_within("a2", 10, 30, is_old_a));
  // No room for a fourth: the older "a" values go, the others stay in order.
  ASSERT_TRUE(queue->push_within("a3", 10, 30, is_old_a));
  // Nothing to drop: the pusher waits for the receiver.
  std::thread producer([&] { EXPECT_TRUE(queue->push_within("c1", 25, 30, nullptr)); });
  // The sleep gives the producer time to block before any room is made; it returns true only after
  // the receives below.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(queue->receive(), "b1");
  EXPECT_EQ(queue->receive(), "a3");
  producer.join();
  EXPECT_EQ(queue->receive_until(os::steady_now()), (Received<std::string>{"c1"}));
  // A deadline of now on an empty, open queue returns TimedOut at once.
  EXPECT_EQ(queue->receive_until(os::steady_now()), (Received<std::string>{TimedOut{}}));
}

TEST(Queue, LaterValuesWaitBehindAllOthersAndDroppableOnesAreHeldWithinTheirShare) {
  Queue<std::string> queue;
  // Values pushed with push or push_within are received before every push_later value, as answer1
  // and answer2 show. Droppable values are limited to their own share, and non-droppable ones are
  // not counted against it.
  EXPECT_EQ(queue.push_later("log1", 10, 100, true, 20), LaterPush::Queued);
  EXPECT_EQ(queue.push_later("note1", 10, 100, false, 20), LaterPush::Queued);
  EXPECT_EQ(queue.push_later("log2", 10, 100, true, 20), LaterPush::Queued);
  // The droppable share is full.
  EXPECT_EQ(queue.push_later("log3", 10, 100, true, 20), LaterPush::Dropped);
  ASSERT_TRUE(queue.push("answer1"));
  ASSERT_TRUE(queue.push_within("answer2", 10, 100, nullptr));
  EXPECT_EQ(queue.receive(), "answer1");
  EXPECT_EQ(queue.receive(), "answer2");
  EXPECT_EQ(queue.receive(), "log1");
  // Room again in the share.
  EXPECT_EQ(queue.push_later("log4", 10, 100, true, 20), LaterPush::Queued);
  // The whole budget is full: a droppable value is dropped, never waited for.
  EXPECT_EQ(queue.push_later("big", 10, 30, true, 1000), LaterPush::Dropped);
  EXPECT_EQ(queue.receive(), "note1");
  EXPECT_EQ(queue.receive(), "log2");
  EXPECT_EQ(queue.receive(), "log4");
  queue.close();
  // Once closed, push_later reports Closed whether or not the value is droppable.
  EXPECT_EQ(queue.push_later("late", 1, 100, true, 20), LaterPush::Closed);
  EXPECT_EQ(queue.push_later("late", 1, 100, false, 20), LaterPush::Closed);
  EXPECT_EQ(queue.receive(), std::nullopt);
}

TEST(Queue, DeadlineAndClear) {
  Queue<std::string> queue;
  // On an empty queue the 5 ms deadline passes and TimedOut comes back.
  EXPECT_EQ(queue.receive_until(os::steady_now() + 5ms), (Received<std::string>{TimedOut{}}));
  ASSERT_TRUE(queue.push("a"));
  // Unlike close, this discards "a", so receive gives nullopt instead of "a".
  queue.close_and_clear();
  EXPECT_TRUE(queue.is_closed());
  EXPECT_EQ(queue.receive(), std::nullopt);
}

}  // namespace
}  // namespace marvolt::lsp
