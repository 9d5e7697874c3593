#include "server/multiplex/child_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/lsp/framing.h"
#include "tests/support/fake_child.h"
#include "tests/support/processes.h"

namespace marvolt::multiplex {
namespace child_link_test {
namespace {

using namespace testing;
using lsp::Json;

using namespace std::chrono_literals;
using testing_support::becomes_gone;
using testing_support::process_state;

// A message far larger than a pipe holds: the writer cannot finish it while the child does not read.
Json big_message(char fill) { return {{"jsonrpc", "2.0"}, {"method", "big"}, {"params", std::string(200000, fill)}}; }

TEST(ChildLink, WritesCompactFramesInKeyOrderAndDeliversTheChildsMessages) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(fake_child({"read", "echo-raw", "read", "echo"}), inbox);
  ASSERT_TRUE(child);
  const Json message = {{"params", {{"b", 1}, {"a", Json::array({1, "x"})}}}, {"method", "m"}, {"jsonrpc", "2.0"}};
  ASSERT_TRUE(queue_for_child(*child, message));
  EXPECT_EQ(received_by_child(*inbox), Json::array({R"({"jsonrpc":"2.0","method":"m","params":{"a":[1,"x"],"b":1}})"}));
  ASSERT_TRUE(queue_for_child(*child, {{"id", 3}}));
  EXPECT_EQ(received_by_child(*inbox), Json::array({message, {{"id", 3}}}));
  end_child_politely(std::move(*child));
}

TEST(ChildLink, FrameOfASevenByteBody) {
  const std::string frame = lsp::encode_frame(Json::parse(R"({"a":1})"));
  EXPECT_EQ(frame, "Content-Length: 7\r\n\r\n{\"a\":1}");
  EXPECT_EQ(frame.size(), 28u);
}

TEST(ChildLink, ReaderAcceptsTheChildsHeaderForms) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(
      fake_child({"raw:Content-Length: 7\\n\\n{\"a\":1}",
                  "raw:Content-Type: x\\r\\nContent-Length:\\t+8 \\r\\n\\r\\n{\"b\":2}\\n",
                  "raw:Content-Length: 7\\r\\n\\r\\n{\"c\":3}Content-Length: 7\\r\\n\\r\\n{\"d\":4}"}),
      inbox);
  ASSERT_TRUE(child);
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"a":1})"));
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"b":2})"));
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"c":3})"));
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"d":4})"));
  end_child_politely(std::move(*child));
}

TEST(ChildLink, ReaderStopsAtALengthInAnotherLetterCase) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(
      fake_child({"raw:content-length: 2\\r\\n\\r\\n{}", "raw:Content-Length: 2\\r\\n\\r\\n{}"}), inbox);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child_lane_closes(*inbox));
  end_child_politely(std::move(*child));
}

// The lane closes when the child exits, after its last message, also when a process that it
// left behind keeps its output open: the child's end is its process's, not its output's.
TEST(ChildLink, ChildExitingAfterAMessageClosesTheLane) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    bool leaves_holder;  // it starts a process that keeps its output, then waits for a message
  };
  const Case cases[] = {
      {"exits", {"send:{\"method\":\"bye\"}", "exit:0"}, false},
      {"exits, its output held by a process it started",
       {"hold-output:60000", "read", "send:{\"method\":\"bye\"}", "exit:0"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto inbox = new_inbox();
    auto child = spawn_child_server(fake_child(c.steps), inbox);
    ASSERT_TRUE(child);
    int holder = 0;
    if (c.leaves_holder) {
      const int pid = child->process.pid();
      const auto give_up = os::steady_now() + TEST_WAIT;
      while (testing_support::children_of(pid).empty() && os::steady_now() < give_up) std::this_thread::sleep_for(1ms);
      const auto holders = testing_support::children_of(pid);
      ASSERT_EQ(holders.size(), 1u);
      holder = holders.front();
      EXPECT_TRUE(queue_for_child(*child, {{"id", 1}}));
    }
    EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"method":"bye"})"));
    EXPECT_TRUE(child_lane_closes(*inbox));
    EXPECT_EQ(os::wait_process(child->process), os::OsResult<int>(0));
    if (holder > 0) {
      EXPECT_TRUE(process_state(holder).has_value()) << "the holder was gone: the case shows nothing";
      ::kill(holder, SIGKILL);
    }
    end_child_politely(std::move(*child));
  }
}

TEST(ChildLink, ProgramThatCannotStartGivesNoChild) {
  EXPECT_FALSE(spawn_child_server({"/nonexistent/marvolt-no-such-server", {"--stdio"}}, new_inbox()));
  EXPECT_FALSE(spawn_child_server({"marvolt-no-such-server-on-path", {}}, new_inbox()));
}

TEST(ChildLink, WriterOfAChildThatHasGoneFailsAndTakesNoMore) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(fake_child({"exit:0"}), inbox);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child_lane_closes(*inbox));
  ASSERT_EQ(os::wait_process(child->process), os::OsResult<int>(0));
  // Taken without waiting; the write fails on the writer's thread.
  EXPECT_TRUE(queue_for_child(*child, {{"id", 1}}));
  EXPECT_EQ(writer_failure(*child), InputFailure::WriteFailed);
  EXPECT_FALSE(queue_for_child(*child, {{"id", 2}}));
  end_child_politely(std::move(*child));
}

// The caller never waits, however long the child does not read; a child that reads nothing while
// what waits for it stays over the budget is given up, and the lane says so.
TEST(ChildLink, ChildThatStopsReadingIsGivenUpOnlyWhenItsQueueStaysFull) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(fake_child({"sleep:600000"}), inbox, {.budget_bytes = 1024, .stuck_after = 200ms});
  ASSERT_TRUE(child);
  const auto before = os::steady_now();
  EXPECT_TRUE(queue_for_child(*child, big_message('a')));
  EXPECT_TRUE(queue_for_child(*child, big_message('b')));
  EXPECT_LT(os::steady_now() - before, 1s);
  EXPECT_TRUE(child_lane_closes(*inbox));
  EXPECT_EQ(child->input.failure(), InputFailure::Stuck);
  EXPECT_FALSE(queue_for_child(*child, {{"id", 1}}));
  end_child_politely(std::move(*child));
}

// Longer than a write was once allowed to take, but the child catches up: it is kept.
TEST(ChildLink, ChildThatReadsLateIsKept) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(fake_child({"sleep:2500", "read", "read", "read", "echo"}), inbox,
                                  {.budget_bytes = 1024, .stuck_after = 20s});
  ASSERT_TRUE(child);
  EXPECT_TRUE(queue_for_child(*child, big_message('a')));
  EXPECT_TRUE(queue_for_child(*child, big_message('b')));
  EXPECT_TRUE(queue_for_child(*child, {{"id", 3}}));
  EXPECT_EQ(received_by_child(*inbox), Json::array({big_message('a'), big_message('b'), {{"id", 3}}}));
  EXPECT_EQ(child->input.failure(), InputFailure::None);
  end_child_politely(std::move(*child));
}

// The steps of a child that says it is ready once it has set itself up, and then keeps running
// whatever comes.
const std::vector<std::string> STAYS_ALIVE_WITHOUT_INPUT = {"ignore-term", "close-input", "send:{\"ready\":1}",
                                                            "sleep:600000"};

// The child is given its end of input first: one that obeys it exits by itself, one that
// ignores it is terminated, one that ignores that too is killed; each is reaped. The caller goes
// on at once while the child is being ended, and waits for the end by dropping what it got back.
TEST(ChildLink, EndingTheChildGoesPolitelyThenByForceAndReapsIt) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    int want;
    bool outlives_the_call;  // still there when end_child_politely returns: it ignores its end of input
  };
  const Case cases[] = {
      {"exits at the end of its input", {"send:{\"ready\":1}"}, 0, false},
      {"reads nothing", {"send:{\"ready\":1}", "sleep:600000"}, 128 + SIGTERM, true},
      {"closes its input and ignores SIGTERM", STAYS_ALIVE_WITHOUT_INPUT, 128 + SIGKILL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto inbox = new_inbox();
    std::optional<ChildServer> child = spawn_child_server(fake_child(c.steps), inbox);
    ASSERT_TRUE(child);
    EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"ready":1})"));
    const int pid = child->process.pid();
    {
      auto ending = end_child_politely(std::move(*child));
      ASSERT_TRUE(ending.process);
      if (c.outlives_the_call) {
        EXPECT_FALSE(os::has_ended(*ending.process));
      }
      EXPECT_EQ(os::wait_process(*ending.process), os::OsResult<int>(c.want));
    }
    EXPECT_EQ(process_state(pid), std::nullopt);
    // Its messages were let go of: nothing more is delivered, not even the lane's end.
    EXPECT_TRUE(std::holds_alternative<lsp::TimedOut>(inbox->receive_from(lsp::Lane::Child, os::steady_now())));
  }
}

// Closing a lost link ends the child too: nothing of it outlives the link.
TEST(ChildLink, ClosingEndsAChildThatKeepsRunningWithoutItsInput) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(fake_child(STAYS_ALIVE_WITHOUT_INPUT), inbox);
  ASSERT_TRUE(child);
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"ready":1})"));
  EXPECT_TRUE(queue_for_child(*child, {{"id", 1}}));
  EXPECT_EQ(writer_failure(*child), InputFailure::WriteFailed);
  const int pid = child->process.pid();
  end_child_politely(std::move(*child));
  EXPECT_EQ(process_state(pid), std::nullopt);
}

// A child that dies is reaped as it dies, before anyone closes its link.
TEST(ChildLink, ChildThatDiesIsReapedAtOnce) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(fake_child({"exit:0"}), inbox);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child_lane_closes(*inbox));
  const int pid = child->process.pid();
  EXPECT_TRUE(becomes_gone(pid)) << "state " << process_state(pid).value_or('?');
  end_child_politely(std::move(*child));
}

}  // namespace
}  // namespace child_link_test
}  // namespace marvolt::multiplex
