#include "platform/lsp/inbox.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/lsp/queue.h"

namespace marvolt::lsp {
namespace {

using namespace std::chrono_literals;

Message note(std::string method) { return Notification{std::move(method), nullptr}; }

// "editor {method}", "child {json}", "closed editor", "closed child" or "timeout".
std::string show(const InboxEvent& event) {
  if (const auto* editor = std::get_if<FromEditor>(&event)) {
    return "editor " + std::get<Notification>(editor->message).method;
  }
  if (const auto* child = std::get_if<FromChild>(&event)) return "child " + dump_json(child->value);
  if (const auto* closed = std::get_if<LaneClosed>(&event)) {
    return closed->lane == Lane::Editor ? "closed editor" : "closed child";
  }
  return "timeout";
}

// Everything ready now, received with a deadline already passed.
std::string drain(Inbox& inbox) {
  std::string out;
  for (int guard = 0; guard < 100; ++guard) {
    const auto event = inbox.receive(os::steady_now() - 1s);
    if (std::holds_alternative<TimedOut>(event)) return out + "timeout";
    out += show(event) + "; ";
  }
  return out + "no end";
}

TEST(Inbox, LanesTakeTurnsAndKeepTheirOrder) {
  Inbox inbox;
  EXPECT_TRUE(inbox.push_editor(note("e1")));
  EXPECT_TRUE(inbox.push_editor(note("e2")));
  EXPECT_TRUE(inbox.push_editor(note("e3")));
  EXPECT_TRUE(inbox.push_child(1));
  EXPECT_TRUE(inbox.push_child(2));
  EXPECT_EQ(drain(inbox), "editor e1; child 1; editor e2; child 2; editor e3; timeout");
}

TEST(Inbox, ClosingIsReportedOnceAfterTheQueuedMessages) {
  Inbox inbox;
  ASSERT_TRUE(inbox.push_child(1));
  ASSERT_TRUE(inbox.push_child(2));
  inbox.close(Lane::Child);
  EXPECT_FALSE(inbox.push_child(3));
  EXPECT_EQ(drain(inbox), "child 1; child 2; closed child; timeout");
  ASSERT_TRUE(inbox.push_editor(note("later")));
  EXPECT_EQ(drain(inbox), "editor later; timeout");
}

TEST(Inbox, ReceivingOneLaneLeavesTheOtherWaiting) {
  Inbox inbox;
  ASSERT_TRUE(inbox.push_child(1));
  ASSERT_TRUE(inbox.push_editor(note("e1")));
  inbox.close(Lane::Editor);
  EXPECT_EQ(show(inbox.receive_from(Lane::Child, os::steady_now())), "child 1");
  EXPECT_EQ(show(inbox.receive_from(Lane::Child, os::steady_now())), "timeout");
  EXPECT_EQ(show(inbox.receive_from(Lane::Editor)), "editor e1");
  EXPECT_EQ(show(inbox.receive_from(Lane::Editor)), "closed editor");
  EXPECT_EQ(show(inbox.receive_from(Lane::Editor, os::steady_now())), "timeout");
}

TEST(Inbox, ReleasedLaneDropsAndRefuses) {
  Inbox inbox;
  ASSERT_TRUE(inbox.push_child(1));
  inbox.release(Lane::Child);
  EXPECT_FALSE(inbox.push_child(2));
  inbox.close(Lane::Child);
  EXPECT_EQ(drain(inbox), "timeout");
}

TEST(Inbox, DeadlineEndsTheWaitWithoutMessages) {
  Inbox inbox;
  EXPECT_EQ(show(inbox.receive(os::steady_now() + 20ms)), "timeout");
}

TEST(Inbox, BlockingReceiveWakesForAnotherThread) {
  auto inbox = std::make_shared<Inbox>();
  std::thread producer([inbox] {
    std::this_thread::sleep_for(10ms);
    (void)inbox->push_child(Json{{"m", 1}});
    inbox->close(Lane::Child);
  });
  EXPECT_EQ(show(inbox->receive()), R"(child {"m":1})");
  EXPECT_EQ(show(inbox->receive()), "closed child");
  producer.join();
}

Json diagnostics(const std::string& uri, int version) {
  return {{"method", "textDocument/publishDiagnostics"}, {"params", {{"uri", uri}, {"version", version}}}};
}

TEST(Inbox, ChildLanePastItsBudgetDropsSupersededDiagnostics) {
  const Json log = {{"method", "window/logMessage"}, {"params", {{"uri", "a"}, {"version", 1}}}};
  const size_t three = message_weight(diagnostics("a", 1)) + message_weight(log) + message_weight(diagnostics("b", 1));
  Inbox inbox(InboxBudget{.child_bytes = three});
  ASSERT_TRUE(inbox.push_child(diagnostics("a", 1)));
  ASSERT_TRUE(inbox.push_child(log));
  ASSERT_TRUE(inbox.push_child(diagnostics("b", 1)));
  // No room for a fourth: the list it replaces goes; other messages and documents stay.
  ASSERT_TRUE(inbox.push_child(diagnostics("a", 2)));
  EXPECT_EQ(drain(inbox),
            R"(child {"method":"window/logMessage","params":{"uri":"a","version":1}}; )"
            R"(child {"method":"textDocument/publishDiagnostics","params":{"uri":"b","version":1}}; )"
            R"(child {"method":"textDocument/publishDiagnostics","params":{"uri":"a","version":2}}; timeout)");

  // Within the budget nothing is dropped.
  Inbox roomy;
  ASSERT_TRUE(roomy.push_child(diagnostics("a", 1)));
  ASSERT_TRUE(roomy.push_child(diagnostics("a", 2)));
  EXPECT_EQ(roomy.queued(Lane::Child), 2u);
}

TEST(Inbox, LanePastItsBudgetMakesThePusherWait) {
  struct Case {
    const char* name;
    Lane lane;
  };
  for (const Case c : {Case{"editor", Lane::Editor}, Case{"child", Lane::Child}}) {
    SCOPED_TRACE(c.name);
    const size_t one = c.lane == Lane::Editor ? message_weight(nullptr) + 2 : message_weight(Json{{"m", 1}});
    auto inbox = std::make_shared<Inbox>(InboxBudget{.editor_bytes = one, .child_bytes = one});
    const auto push = [&](int n) {
      return c.lane == Lane::Editor ? inbox->push_editor(note("e" + std::to_string(n))) : inbox->push_child(Json{{"m", n}});
    };
    // A message larger than the budget still goes into an empty lane.
    ASSERT_TRUE(push(10));
    std::thread producer([&] {
      EXPECT_TRUE(push(2));
      EXPECT_TRUE(push(3));
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(inbox->queued(c.lane), 1u);
    // Each message received makes room for the next.
    for (int n = 0; n < 3; ++n) {
      EXPECT_FALSE(std::holds_alternative<TimedOut>(inbox->receive_from(c.lane, os::steady_now() + 10s)));
    }
    producer.join();
    EXPECT_EQ(inbox->queued(c.lane), 0u);

    // With the budget lifted nothing waits.
    ASSERT_TRUE(push(4));
    inbox->lift_budget(c.lane);
    EXPECT_TRUE(push(5));
    EXPECT_EQ(inbox->queued(c.lane), 2u);
  }
}

TEST(Inbox, ReleaseWakesAWaitingPusher) {
  auto inbox = std::make_shared<Inbox>(InboxBudget{.editor_bytes = 1});
  ASSERT_TRUE(inbox->push_editor(note("first")));
  bool pushed = true;
  std::thread producer([&] { pushed = inbox->push_editor(note("second")); });
  std::this_thread::sleep_for(20ms);
  inbox->release(Lane::Editor);
  producer.join();
  EXPECT_FALSE(pushed);
}

TEST(Inbox, TakesTheEditorsNextMessageOnlyWhenWanted) {
  Inbox inbox;
  ASSERT_TRUE(inbox.push_editor(note("change")));
  ASSERT_TRUE(inbox.push_editor(note("change")));
  ASSERT_TRUE(inbox.push_editor(note("hover")));
  ASSERT_TRUE(inbox.push_editor(note("change")));
  const auto is_change = [](const Message& message) { return std::get<Notification>(message).method == "change"; };
  EXPECT_TRUE(inbox.take_editor_if(is_change));
  EXPECT_TRUE(inbox.take_editor_if(is_change));
  EXPECT_FALSE(inbox.take_editor_if(is_change));
  EXPECT_EQ(drain(inbox), "editor hover; editor change; timeout");
  EXPECT_FALSE(inbox.take_editor_if(is_change));
}

TEST(Queue, ReceivesInOrderThenClosed) {
  Queue<int> queue;
  EXPECT_TRUE(queue.push(1));
  EXPECT_TRUE(queue.push(2));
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
  ASSERT_TRUE(queue->push_within("a1", 10, 30, is_old_a));
  ASSERT_TRUE(queue->push_within("b1", 10, 30, is_old_a));
  ASSERT_TRUE(queue->push_within("a2", 10, 30, is_old_a));
  // No room for a fourth: the older "a" values go, the others stay in order.
  ASSERT_TRUE(queue->push_within("a3", 10, 30, is_old_a));
  // Nothing to drop: the pusher waits for the receiver.
  std::thread producer([&] { EXPECT_TRUE(queue->push_within("c1", 25, 30, nullptr)); });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(queue->receive(), "b1");
  EXPECT_EQ(queue->receive(), "a3");
  producer.join();
  EXPECT_EQ(queue->receive_until(os::steady_now()), (Received<std::string>{"c1"}));
  EXPECT_EQ(queue->receive_until(os::steady_now()), (Received<std::string>{TimedOut{}}));
}

TEST(Queue, DeadlineAndClear) {
  Queue<std::string> queue;
  EXPECT_EQ(queue.receive_until(os::steady_now() + 5ms), (Received<std::string>{TimedOut{}}));
  ASSERT_TRUE(queue.push("a"));
  queue.close_and_clear();
  EXPECT_TRUE(queue.is_closed());
  EXPECT_EQ(queue.receive(), std::nullopt);
}

}  // namespace
}  // namespace marvolt::lsp
