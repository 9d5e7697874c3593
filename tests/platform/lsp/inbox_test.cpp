/*
 * Tests an Inbox that merges a lane of editor messages and a lane of child JSON values into one
 * stream of events. Producers push into a lane, sometimes from other threads, and receive or
 * receive_from hands back one event at a time: a message, a lane's close, an interrupt, or a
 * timeout at the deadline. Byte budgets either hold pushers back or drop messages. Editor batching
 * pulls chosen messages out ahead of the rest, and droppable child messages are kept within a
 * share of their own. The helpers turn each event into a short string so that a whole run can be
 * checked as one line.
 */
#include "platform/lsp/inbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/lsp/queue.h"

namespace marvolt::lsp {
namespace {

using namespace std::chrono_literals;

// Params are null; the tests read back only the method.
Message note(std::string method) { return Notification{std::move(method), nullptr}; }

// "editor {method}", "child {json}", "closed editor", "closed child" or "timeout".
std::string show(const InboxEvent& event) {
  if (const auto* editor = std::get_if<FromEditor>(&event)) {
    // In the tests that call show, editor messages are notifications; the batching test pushes
    // requests and reads them through method_of instead.
    return "editor " + std::get<Notification>(editor->message).method;
  }
  if (const auto* child = std::get_if<FromChild>(&event)) return "child " + dump_json(child->value);
  if (const auto* closed = std::get_if<LaneClosed>(&event)) {
    return closed->lane == Lane::Editor ? "closed editor" : "closed child";
  }
  if (const auto* interrupted = std::get_if<Interrupted>(&event)) {
    return "interrupted " + std::to_string(interrupted->signal);
  }
  // Every other alternative, TimedOut among them, prints as timeout.
  return "timeout";
}

// Everything ready now, received with a deadline already passed.
std::string drain(Inbox& inbox) {
  std::string out;
  // At most 100 events are taken, so an inbox that keeps yielding events ends with "no end"
  // instead of looping forever.
  for (int guard = 0; guard < 100; ++guard) {
    // A deadline already a second past makes receive return at once with whatever is ready, or
    // with TimedOut when nothing is.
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
  // Receive alternates between the lanes, starting with the editor here. Once the child lane is
  // empty, e3 follows directly, and then the passed deadline yields timeout.
  EXPECT_EQ(drain(inbox), "editor e1; child 1; editor e2; child 2; editor e3; timeout");
}

TEST(Inbox, ClosingIsReportedOnceAfterTheQueuedMessages) {
  Inbox inbox;
  ASSERT_TRUE(inbox.push_child(1));
  ASSERT_TRUE(inbox.push_child(2));
  inbox.close(Lane::Child);
  // A closed lane refuses new messages, yet the two already queued are still delivered.
  EXPECT_FALSE(inbox.push_child(3));
  EXPECT_EQ(drain(inbox), "child 1; child 2; closed child; timeout");
  ASSERT_TRUE(inbox.push_editor(note("later")));
  // The close is not reported again, and the editor lane keeps working.
  EXPECT_EQ(drain(inbox), "editor later; timeout");
}

TEST(Inbox, ReceivingOneLaneLeavesTheOtherWaiting) {
  Inbox inbox;
  ASSERT_TRUE(inbox.push_child(1));
  ASSERT_TRUE(inbox.push_editor(note("e1")));
  inbox.close(Lane::Editor);
  // Reading only the child lane leaves the editor's message and close queued; a second timed read
  // finds the child lane empty.
  EXPECT_EQ(show(inbox.receive_from(Lane::Child, os::steady_now())), "child 1");
  EXPECT_EQ(show(inbox.receive_from(Lane::Child, os::steady_now())), "timeout");
  EXPECT_EQ(show(inbox.receive_from(Lane::Editor)), "editor e1");
  // Without a deadline the call returns the queued close instead of blocking; once that is
  // reported, a timed read of the lane only times out.
  EXPECT_EQ(show(inbox.receive_from(Lane::Editor)), "closed editor");
  EXPECT_EQ(show(inbox.receive_from(Lane::Editor, os::steady_now())), "timeout");
}

TEST(Inbox, ReleasedLaneDropsAndRefuses) {
  Inbox inbox;
  ASSERT_TRUE(inbox.push_child(1));
  inbox.release(Lane::Child);
  EXPECT_FALSE(inbox.push_child(2));
  inbox.close(Lane::Child);
  // Release dropped the queued message, and closing a released lane adds no closed event, so
  // nothing is left to receive.
  EXPECT_EQ(drain(inbox), "timeout");
}

TEST(Inbox, DeadlineEndsTheWaitWithoutMessages) {
  Inbox inbox;
  // With both lanes empty, receive waits out the deadline about 20ms away and then reports
  // timeout.
  EXPECT_EQ(show(inbox.receive(os::steady_now() + 20ms)), "timeout");
}

TEST(Inbox, BlockingReceiveWakesForAnotherThread) {
  auto inbox = std::make_shared<Inbox>();
  std::thread producer([inbox] {
    std::this_thread::sleep_for(10ms);
    (void)inbox->push_child(Json{{"m", 1}});
    inbox->close(Lane::Child);
  });
  // This receive has no deadline: it blocks until the producer's push, about 10ms later, wakes it.
  EXPECT_EQ(show(inbox->receive()), R"(child {"m":1})");
  EXPECT_EQ(show(inbox->receive()), "closed child");
  producer.join();
}

// A stop signal ends every wait, each time it is asked, ahead of what the lanes still hold; the
// first signal is the one told.
TEST(Inbox, InterruptGoesAheadOfEverythingEveryTime) {
  Inbox inbox;
  EXPECT_EQ(inbox.interrupted(), std::nullopt);
  ASSERT_TRUE(inbox.push_editor(note("e1")));
  ASSERT_TRUE(inbox.push_child(1));
  inbox.close(Lane::Child);
  inbox.interrupt(15);
  inbox.interrupt(2);
  // The later signal 2 is not recorded; the first one stays.
  EXPECT_EQ(inbox.interrupted(), 15);
  // Two rounds show that reporting the interrupt does not consume it, whether the receive blocks,
  // has a passed deadline or reads one lane.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(show(inbox.receive()), "interrupted 15");
    EXPECT_EQ(show(inbox.receive(os::steady_now() - 1s)), "interrupted 15");
    EXPECT_EQ(show(inbox.receive_from(Lane::Editor)), "interrupted 15");
    EXPECT_EQ(show(inbox.receive_from(Lane::Child, os::steady_now() - 1s)), "interrupted 15");
  }
  // The interrupted receives took no message; the closed child lane still counts its one.
  EXPECT_EQ(inbox.queued(Lane::Editor), 1u);
  EXPECT_EQ(inbox.queued(Lane::Child), 1u);
}

TEST(Inbox, InterruptWakesAWaitingReceiver) {
  auto inbox = std::make_shared<Inbox>();
  std::thread signals([inbox] {
    std::this_thread::sleep_for(10ms);
    inbox->interrupt(15);
  });
  // The receive blocks on an empty editor lane with no deadline, and only the interrupt from the
  // other thread ends it.
  EXPECT_EQ(show(inbox->receive_from(Lane::Editor)), "interrupted 15");
  signals.join();
}

Json diagnostics(const std::string& uri, int version) {
  return {{"method", "textDocument/publishDiagnostics"}, {"params", {{"uri", uri}, {"version", version}}}};
}

TEST(Inbox, ChildLanePastItsBudgetDropsSupersededDiagnostics) {
  // Same uri and version as a diagnostics list but another method, so it shows that only
  // diagnostics are superseded.
  const Json log = {{"method", "window/logMessage"}, {"params", {{"uri", "a"}, {"version", 1}}}};
  // The budget is exactly the weight of the first three messages, so the fourth does not fit.
  const size_t three = message_weight(diagnostics("a", 1)) + message_weight(log) + message_weight(diagnostics("b", 1));
  Inbox inbox(InboxBudget{.child_bytes = three});
  ASSERT_TRUE(inbox.push_child(diagnostics("a", 1)));
  ASSERT_TRUE(inbox.push_child(log));
  ASSERT_TRUE(inbox.push_child(diagnostics("b", 1)));
  // No room for a fourth: the list it replaces goes; other messages and documents stay.
  ASSERT_TRUE(inbox.push_child(diagnostics("a", 2)));
  // The older list for a is dropped instead of the pusher waiting. The log naming a and the list
  // for b keep their places, and the new list goes last.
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
    // Both lane budgets get this one weight; only the tested lane's budget matters for the pushes
    // below.
    const size_t one = c.lane == Lane::Editor ? message_weight(nullptr) + 2 : message_weight(Json{{"m", 1}});
    auto inbox = std::make_shared<Inbox>(InboxBudget{.editor_bytes = one, .child_bytes = one});
    const auto push = [&](int n) {
      return c.lane == Lane::Editor ? inbox->push_editor(note("e" + std::to_string(n))) : inbox->push_child(Json{{"m", n}});
    };
    // A message larger than the budget still goes into an empty lane.
    ASSERT_TRUE(push(10));
    // These pushes block while the lane is over budget. The references captured here stay valid
    // because the thread is joined within the same iteration.
    std::thread producer([&] {
      EXPECT_TRUE(push(2));
      EXPECT_TRUE(push(3));
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(inbox->queued(c.lane), 1u);
    // Each message received makes room for the next.
    for (int n = 0; n < 3; ++n) {
      // The 10s deadline only bounds the test; each receive must return a message, which frees
      // room for the producer's next push.
      EXPECT_FALSE(std::holds_alternative<TimedOut>(inbox->receive_from(c.lane, os::steady_now() + 10s)));
    }
    producer.join();
    EXPECT_EQ(inbox->queued(c.lane), 0u);

    // With the budget lifted nothing waits.
    ASSERT_TRUE(push(4));
    inbox->lift_budget(c.lane);
    // Once the budget is lifted, push 5 does not wait behind push 4, so both stay queued.
    EXPECT_TRUE(push(5));
    EXPECT_EQ(inbox->queued(c.lane), 2u);
  }
}

TEST(Inbox, ReleaseWakesAWaitingPusher) {
  // With a one-byte budget, the first note goes into the empty lane and the second must wait.
  auto inbox = std::make_shared<Inbox>(InboxBudget{.editor_bytes = 1});
  ASSERT_TRUE(inbox->push_editor(note("first")));
  // It starts true so that false proves the blocked push returned refused.
  bool pushed = true;
  std::thread producer([&] { pushed = inbox->push_editor(note("second")); });
  std::this_thread::sleep_for(20ms);
  // Release wakes the waiting pusher, whose push then returns false.
  inbox->release(Lane::Editor);
  producer.join();
  EXPECT_FALSE(pushed);
}

Message request(std::string method) { return Request{RequestId{1}, std::move(method), nullptr}; }

std::string method_of(const Message& message) {
  if (const auto* notification = std::get_if<Notification>(&message)) return notification->method;
  // Any message that is not a notification is taken to be a request.
  return std::get<Request>(message).method;
}

std::string methods(const std::vector<Message>& messages) {
  std::string out;
  for (const auto& message : messages) out += method_of(message) + " ";
  return out;
}

// is_change chooses the messages to batch; is_stop marks a barrier the batch does not reach past.
bool is_change(const Message& message) { return method_of(message).starts_with("change"); }
bool is_stop(const Message& message) { return method_of(message) == "stop"; }

TEST(Inbox, BatchGathersChosenMessagesFromAmongTheOthers) {
  struct Case {
    const char* name;
    std::vector<std::string> queued;
    std::string gathered;
    std::string left;
  };
  // Each case gives the queued methods, what take_editor_batch gathers and what a receiver still
  // reads afterwards, in order. For example, change1 hover stop change2 gathers only change1,
  // because change2 lies past the stop.
  const Case cases[] = {
      {"nothing chosen", {"hover", "hover"}, "", "hover hover "},
      {"among requests", {"change1", "hover1", "change2", "hover2", "change3", "hover3"},
       "change1 change2 change3 ", "hover1 hover2 hover3 "},
      {"only behind the first", {"hover1", "change1"}, "change1 ", "hover1 "},
      {"not past a barrier", {"change1", "hover", "stop", "change2", "hover2"}, "change1 ",
       "hover stop change2 hover2 "},
      {"barrier first", {"stop", "change1"}, "", "stop change1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Inbox inbox;
    // Chosen after some messages are queued: those count too.
    ASSERT_TRUE(inbox.push_editor(request(c.queued.front())));
    inbox.set_editor_batching(is_change, is_stop);
    for (size_t i = 1; i < c.queued.size(); ++i) ASSERT_TRUE(inbox.push_editor(request(c.queued[i])));
    EXPECT_EQ(methods(inbox.take_editor_batch()), c.gathered);
    std::vector<Message> left;
    // Reads with a deadline of now until the lane yields something other than a message.
    for (;;) {
      auto event = inbox.receive_from(Lane::Editor, os::steady_now());
      auto* editor = std::get_if<FromEditor>(&event);
      if (editor == nullptr) break;
      left.push_back(std::move(editor->message));
    }
    EXPECT_EQ(methods(left), c.left);
    // Taken messages are no longer counted: nothing more to gather.
    EXPECT_TRUE(inbox.take_editor_batch().empty());
  }
}

TEST(Inbox, BatchKeepsTheLaneWithinItsBudget) {
  // One message's worth of room: a pusher waits until the batch has taken the changes.
  const size_t one = message_weight(request("change1"));
  auto inbox = std::make_shared<Inbox>(InboxBudget{.editor_bytes = 2 * one});
  inbox->set_editor_batching(is_change, is_stop);
  ASSERT_TRUE(inbox->push_editor(request("change1")));
  ASSERT_TRUE(inbox->push_editor(request("change2")));
  std::thread producer([&] { EXPECT_TRUE(inbox->push_editor(request("change3"))); });
  std::this_thread::sleep_for(20ms);
  // Taking the batch removes both changes and frees room, which lets the producer's push finish
  // before the join.
  EXPECT_EQ(methods(inbox->take_editor_batch()), "change1 change2 ");
  producer.join();
  EXPECT_EQ(methods(inbox->take_editor_batch()), "change3 ");
}

Json log_line(int n) { return {{"method", "log"}, {"params", {{"n", n}}}}; }
// contains is checked first because value is const, so the lookup must read only a present key.
bool is_log(const Json& value) { return value.contains("method") && value["method"] == "log"; }

TEST(Inbox, DroppableChildMessagesAreHeldWithinTheirShare) {
  const size_t log = message_weight(log_line(1));
  Inbox inbox(InboxBudget{.child_droppable_bytes = 3 * log});
  inbox.set_child_droppable(is_log);
  for (int n = 1; n <= 5; ++n) ASSERT_TRUE(inbox.push_child(log_line(n)));
  // Other messages are not held by the share, and keep their place.
  ASSERT_TRUE(inbox.push_child(Json{{"id", "r1"}}));
  // Logs 4 and 5 went past the share and were dropped. take_dropped_child returns the count since
  // its last call and resets it, as the second call's 0 shows.
  EXPECT_EQ(inbox.take_dropped_child(), 2u);
  EXPECT_EQ(inbox.take_dropped_child(), 0u);
  // Taking one makes room for one more.
  EXPECT_EQ(show(inbox.receive()), R"(child {"method":"log","params":{"n":1}})");
  // Receiving log 1 freed one log's room, so log 6 is held and log 7 is dropped.
  ASSERT_TRUE(inbox.push_child(log_line(6)));
  ASSERT_TRUE(inbox.push_child(log_line(7)));
  EXPECT_EQ(inbox.take_dropped_child(), 1u);
  EXPECT_EQ(drain(inbox),
            R"(child {"method":"log","params":{"n":2}}; child {"method":"log","params":{"n":3}}; )"
            R"(child {"id":"r1"}; child {"method":"log","params":{"n":6}}; timeout)");
}

TEST(Inbox, ChoosingDroppableMessagesHoldsTheQueuedOnesToTheShare) {
  const size_t log = message_weight(log_line(1));
  Inbox inbox(InboxBudget{.child_droppable_bytes = 2 * log});
  for (int n = 1; n <= 4; ++n) ASSERT_TRUE(inbox.push_child(log_line(n)));
  ASSERT_TRUE(inbox.push_child(Json{{"id", "r1"}}));
  // Nothing is droppable yet, so all four logs stay queued past the share.
  EXPECT_EQ(inbox.take_dropped_child(), 0u);
  inbox.set_child_droppable(is_log);
  // Choosing logs trims the queued ones to the share, keeping logs 1 and 2 and dropping logs 3 and
  // 4.
  EXPECT_EQ(inbox.take_dropped_child(), 2u);
  // The share is full: the next one is dropped too.
  ASSERT_TRUE(inbox.push_child(log_line(5)));
  EXPECT_EQ(inbox.take_dropped_child(), 1u);
  EXPECT_EQ(drain(inbox),
            R"(child {"method":"log","params":{"n":1}}; child {"method":"log","params":{"n":2}}; )"
            R"(child {"id":"r1"}; timeout)");
}

TEST(Inbox, DroppableChildMessagesNeverWaitForRoom) {
  // The lane is full of other messages: a droppable one is dropped, not waited for.
  const size_t one = message_weight(Json{{"id", 1}});
  auto inbox = std::make_shared<Inbox>(InboxBudget{.child_bytes = one});
  inbox->set_child_droppable(is_log);
  ASSERT_TRUE(inbox->push_child(Json{{"id", 1}}));
  // The push returns true at once though the lane is full; the log counts as dropped and the queue
  // length stays 1.
  EXPECT_TRUE(inbox->push_child(log_line(1)));
  EXPECT_EQ(inbox->take_dropped_child(), 1u);
  EXPECT_EQ(inbox->queued(Lane::Child), 1u);
  // A closed lane still refuses.
  inbox->close(Lane::Child);
  EXPECT_FALSE(inbox->push_child(log_line(2)));
}

}  // namespace
}  // namespace marvolt::lsp
