#include "platform/os/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/thread.h"

namespace marvolt::os {
namespace {

// What a loop did: how often each item ran, and on which threads.
struct LoopRun {
  std::vector<int> runs;
  std::set<std::thread::id> threads;
};

LoopRun run_loop(size_t count, size_t min_parallel) {
  std::vector<std::atomic<int>> runs(count);
  std::mutex mutex;
  LoopRun out;
  for_each_parallel(count, min_parallel, [&](size_t i) {
    ++runs[i];
    const std::lock_guard lock(mutex);
    out.threads.insert(std::this_thread::get_id());
  });
  for (const auto& r : runs) out.runs.push_back(r.load());
  return out;
}

// Every item runs exactly once, whatever the count and however many threads the system lets
// the loop start (none, one, or as many as it asks for).
TEST(ForEachParallel, RunsEveryItemOnceWhateverThreadsTheSystemGrants) {
  struct Case {
    const char* name;
    size_t count;
    size_t min_parallel;
  };
  const Case cases[] = {
      {"no items", 0, 2},          {"one item", 1, 2},    {"below the minimum", 15, PARALLEL_MIN_ITEMS},
      {"at the minimum", 16, 16}, {"many items", 5000, 2}, {"minimum of one", 3, 1},
  };
  const std::optional<size_t> allowances[] = {std::nullopt, 0, 1};
  for (const auto& c : cases) {
    for (const auto allowed : allowances) {
      SCOPED_TRACE(std::string(c.name) + ", threads allowed: " + (allowed ? std::to_string(*allowed) : "all"));
      std::optional<RefuseThreadStarts> refuse;
      if (allowed) refuse.emplace(*allowed);
      const LoopRun run = run_loop(c.count, c.min_parallel);
      EXPECT_EQ(run.runs, std::vector<int>(c.count, 1));
      if (allowed) {
        EXPECT_LE(run.threads.size(), *allowed + 1);
      }
    }
  }
}

// With every thread start refused, the caller does all the work itself instead of failing.
TEST(ForEachParallel, RefusedThreadsLeaveTheWorkToTheCaller) {
  const RefuseThreadStarts refuse(0);
  const LoopRun run = run_loop(1000, 2);
  EXPECT_EQ(run.runs, std::vector<int>(1000, 1));
  EXPECT_EQ(run.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// A loop started from inside a loop runs on the thread that started it, in item order.
TEST(ForEachParallel, NestedLoopsRunInTurn) {
  std::mutex mutex;
  bool nested_in_turn = true;
  for_each_parallel(64, 2, [&](size_t) {
    const auto outer_thread = std::this_thread::get_id();
    std::vector<size_t> order;
    for_each_parallel(64, 2, [&](size_t j) {
      if (std::this_thread::get_id() != outer_thread) nested_in_turn = false;
      order.push_back(j);
    });
    std::vector<size_t> expected(64);
    for (size_t j = 0; j < expected.size(); ++j) expected[j] = j;
    const std::lock_guard lock(mutex);
    if (order != expected) nested_in_turn = false;
  });
  EXPECT_TRUE(nested_in_turn);
  // The caller is no longer inside a loop once it returned: its next loop may use threads again,
  // which a nested loop run in turn would show as a single thread on a machine of several cores.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: every loop runs in turn";
  std::atomic<bool> helper_ran{false};
  const auto caller = std::this_thread::get_id();
  for_each_parallel(2, 2, [&](size_t) {
    if (std::this_thread::get_id() != caller) {
      helper_ran = true;
      return;
    }
    // The caller holds its item until a helper has taken the other one (or long enough to say
    // that none will).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!helper_ran && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(helper_ran);
}

// An exception of one item reaches the caller after the other threads have finished, and the
// items not yet taken are not run.
TEST(ForEachParallel, FirstExceptionReachesTheCaller) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "threads refused" : "threads allowed");
    std::optional<RefuseThreadStarts> refuse;
    if (refused) refuse.emplace(0);
    std::atomic<size_t> ran{0};
    // Each item takes a while, so that the items still untaken when item 10 throws are many
    // however slowly the exception travels.
    EXPECT_THROW(for_each_parallel(20000, 2,
                                   [&](size_t i) {
                                     ++ran;
                                     if (i == 10) throw std::runtime_error("item 10");
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                   }),
                 std::runtime_error);
    EXPECT_LT(ran.load(), 20000u);
  }
}

}  // namespace
}  // namespace marvolt::os
