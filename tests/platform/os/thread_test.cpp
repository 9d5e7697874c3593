#include "platform/os/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <future>
#include <stdexcept>

#include "platform/os/clock.h"

namespace marvolt::os {
namespace {

using namespace std::chrono_literals;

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

TEST(Clock, ClocksMoveForward) {
  const auto steady = steady_now();
  const auto system = system_now();
  EXPECT_LE(steady, steady_now());
  EXPECT_GT(system, UNIX_EPOCH);
}

}  // namespace
}  // namespace marvolt::os
