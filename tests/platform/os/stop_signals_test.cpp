#include "platform/os/stop_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <vector>

#include "platform/os/thread.h"

namespace marvolt::os {
namespace stop_signals_test {
namespace {

using namespace std::chrono_literals;

// The signals handed on by a watch, for a test to wait for.
struct Told {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> signals;

  void add(int signal) {
    {
      std::lock_guard lock(mutex);
      signals.push_back(signal);
    }
    changed.notify_all();
  }
  // The signals told once `count` have come (a guard, not a measure, limits the wait).
  std::vector<int> after(size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 30s, [&] { return signals.size() >= count; });
    return signals;
  }
};

void* handler_of(int signal) {
  struct sigaction action {};
  ::sigaction(signal, nullptr, &action);
  return reinterpret_cast<void*>(action.sa_handler);
}

// A signal that the watch takes no longer ends the process: it is handed on, on the watch's
// thread, and the actions the signals had before come back when the watch goes.
TEST(StopSignals, EachSignalIsHandedOnAndTheOldActionsComeBack) {
  struct Case {
    const char* name;
    std::vector<int> raised;
  };
  const Case cases[] = {
      {"SIGTERM", {SIGTERM}},
      {"SIGINT", {SIGINT}},
      {"SIGHUP", {SIGHUP}},
      {"one after the other", {SIGINT, SIGTERM, SIGHUP}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* const term_before = handler_of(SIGTERM);
    void* const int_before = handler_of(SIGINT);
    void* const hup_before = handler_of(SIGHUP);
    Told told;
    {
      auto watch = watch_stop_signals([&told](int signal) { told.add(signal); });
      ASSERT_TRUE(std::holds_alternative<StopSignalWatch>(watch));
      for (size_t i = 0; i < c.raised.size(); ++i) {
        ASSERT_EQ(::raise(c.raised[i]), 0);
        // One at a time, so that the order told is the order raised.
        EXPECT_EQ(told.after(i + 1).size(), i + 1);
      }
      EXPECT_EQ(told.after(c.raised.size()), c.raised);
    }
    EXPECT_EQ(handler_of(SIGTERM), term_before);
    EXPECT_EQ(handler_of(SIGINT), int_before);
    EXPECT_EQ(handler_of(SIGHUP), hup_before);
  }
}

// A signal ignored when the watch begins (`nohup` ignores SIGHUP, a shell's background job SIGINT)
// stays ignored while the watch lives and after it: it is never told, while the others are.
TEST(StopSignals, SignalsIgnoredAtTheStartStayIgnored) {
  for (const int ignored : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_name(ignored));
    const int other = ignored == SIGHUP ? SIGTERM : SIGHUP;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(ignored, &ignore, &before), 0);
    Told told;
    {
      auto watch = watch_stop_signals([&told](int signal) { told.add(signal); });
      ASSERT_TRUE(std::holds_alternative<StopSignalWatch>(watch));
      EXPECT_EQ(handler_of(ignored), reinterpret_cast<void*>(SIG_IGN));
      ASSERT_EQ(::raise(ignored), 0);
      ASSERT_EQ(::raise(other), 0);
      EXPECT_EQ(told.after(1), std::vector<int>{other});
    }
    EXPECT_EQ(told.after(1), std::vector<int>{other});
    EXPECT_EQ(handler_of(ignored), reinterpret_cast<void*>(SIG_IGN));
    ASSERT_EQ(::sigaction(ignored, &before, nullptr), 0);
  }
}

// Without a thread to hand signals on, nothing is installed: the signals keep their actions.
TEST(StopSignals, NoThreadNoWatch) {
  void* const term_before = handler_of(SIGTERM);
  const RefuseThreadStarts refuse(0);
  EXPECT_TRUE(std::holds_alternative<OsError>(watch_stop_signals([](int) {})));
  EXPECT_EQ(handler_of(SIGTERM), term_before);
}

TEST(StopSignals, Names) {
  struct Case {
    int signal;
    std::string want;
  };
  const Case cases[] = {
      {SIGTERM, "SIGTERM"},
      {SIGINT, "SIGINT"},
      {SIGHUP, "SIGHUP"},
      {SIGUSR1, "signal " + std::to_string(SIGUSR1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(signal_name(c.signal), c.want);
  }
}

// A stop asked again goes at once, by the signal itself, as it would without the watch.
TEST(StopSignalsDeathTest, StopAtOnceEndsTheProcessByTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_name(signal));
    EXPECT_EXIT(stop_at_once(signal), ::testing::KilledBySignal(signal), "");
  }
}

}  // namespace
}  // namespace stop_signals_test
}  // namespace marvolt::os
