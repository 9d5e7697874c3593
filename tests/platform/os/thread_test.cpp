/*
 * Checks the thread helpers and the clocks: a thread's name is cut to fit, an exception thrown
 * inside a thread stays there, a started thread has run once its handle leaves scope, and
 * RefuseThreadStarts makes starts report refusal instead of throwing.
 */
#include "platform/os/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "platform/os/clock.h"

namespace marvolt::os {
namespace {

using namespace std::chrono_literals;

// The 24-character name comes back as its first 15 characters; the promise is shared so that it
// outlives the test if the detached thread finishes late.
TEST(Thread, DetachedThreadRunsWithItsNameCut) {
  auto name = std::make_shared<std::promise<std::string>>();
  auto got = name->get_future();
  ASSERT_TRUE(start_detached_thread("marvolt-child-lsp-reader", [name] {
    char buffer[32] = {};
    ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
    name->set_value(buffer);
  }));
  ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(got.get(), "marvolt-child-l");
}

TEST(Thread, ExceptionsStayInsideTheThread) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // Its destructor sets the promise while the stack unwinds, so the future becomes ready only if
  // the throw unwinds the lambda instead of ending the process.
  struct SignalOnExit {
    std::shared_ptr<std::promise<void>> done;
    ~SignalOnExit() { done->set_value(); }
  };
  ASSERT_TRUE(start_detached_thread("marvolt-test", [done] {
    SignalOnExit signal{done};
    throw std::runtime_error("escapes nowhere");
  }));
  EXPECT_EQ(finished.wait_for(10s), std::future_status::ready);
}

TEST(Thread, StartedThreadRunsAndJoins) {
  bool ran = false;
  {
    // ran is a plain bool read after the block, which holds only because leaving the block joins
    // the thread.
    auto thread = start_thread("marvolt-test", [&] { ran = true; });
    ASSERT_TRUE(thread.has_value());
  }
  EXPECT_TRUE(ran);
}

// A system at its limit of processes refuses threads: the caller is told, and nothing runs.
TEST(Thread, RefusedStartsAreReportedNotThrown) {
  std::atomic<int> ran{0};
  {
    // One start is allowed: the first thread runs, both later starts fail, and ran is 1 once first
    // is joined at the block's end.
    const RefuseThreadStarts refuse(1);
    auto first = start_thread("marvolt-test", [&] { ++ran; });
    EXPECT_TRUE(first.has_value());
    EXPECT_FALSE(start_thread("marvolt-test", [&] { ++ran; }).has_value());
    EXPECT_FALSE(start_detached_thread("marvolt-test", [&] { ++ran; }));
  }
  EXPECT_EQ(ran.load(), 1);
  // Once the limit is gone, threads start again.
  auto again = start_thread("marvolt-test", [&] { ++ran; });
  EXPECT_TRUE(again.has_value());
  again.reset();
  EXPECT_EQ(ran.load(), 2);
}

TEST(Clock, ClocksMoveForward) {
  const auto steady = steady_now();
  const auto system = system_now();
  EXPECT_LE(steady, steady_now());
  EXPECT_GT(system, UNIX_EPOCH);
}

}  // namespace
}  // namespace marvolt::os
