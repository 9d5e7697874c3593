#include "platform/os/stop_deadline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "platform/os/clock.h"
#include "platform/os/io.h"
#include "platform/os/stop_signals.h"
#include "platform/os/thread.h"

namespace marvolt::os {
namespace stop_deadline_test {
namespace {

using namespace std::chrono_literals;

// What a stopping process does meanwhile: holds everything up, as a loop that waits for room or
// checks a large file does, until a guard (far beyond every deadline here) gives up with 3.
[[noreturn]] void hold_up(std::chrono::milliseconds moving = 0ms) {
  const auto start = steady_now();
  while (steady_now() - start < moving) {
    note_stop_output_moved();
    std::this_thread::sleep_for(20ms);
  }
  if (moving > 0ms) (void)!::write(2, "moved\n", 6);
  std::this_thread::sleep_for(20s);
  ::_exit(3);
}

// Whoever keeps the deadline, the process ends by it, with the stop's status and, for a fatal
// error, its line; while the output moves it waits, up to the latest end.
TEST(StopDeadlineDeathTest, TheProcessEndsByTheDeadlineWhateverItIsDoing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool watch;
    StopEnd end;
    std::chrono::milliseconds moving;
    std::chrono::milliseconds latest;
    int status;
    const char* stderr_pattern;
  };
  const Case cases[] = {
      {"kept by the watch", true, {0, std::nullopt}, 0ms, 0ms, 0, "^$"},
      {"kept by a thread of its own", false, {0, std::nullopt}, 0ms, 0ms, 0, "^$"},
      {"a fatal error's status and line", true, {1, "failed to read"}, 0ms, 0ms, 1,
       "^marvolt-lsp error: failed to read\n$"},
      {"output that moves holds it off", true, {0, std::nullopt}, 600ms, 10s, 0, "^moved\n$"},
      {"but only until the latest end", false, {0, std::nullopt}, 15s, 500ms, 0, "^$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          std::optional<StopSignalWatch> watch;
          if (c.watch) watch.emplace(std::get<StopSignalWatch>(watch_stop_signals([](int) {})));
          const auto now = steady_now();
          arm_stop_deadline(now + 100ms, now + c.latest, c.end);
          hold_up(c.moving);
        },
        ::testing::ExitedWithCode(c.status), c.stderr_pattern);
  }
}

// A process that reached its own end is no longer ended by the deadline, armed before or after.
TEST(StopDeadlineDeathTest, DisarmedItEndsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool armed_first : {true, false}) {
    SCOPED_TRACE(armed_first ? "armed, then disarmed" : "disarmed, then armed");
    EXPECT_EXIT(
        {
          const auto now = steady_now();
          if (armed_first) arm_stop_deadline(now + 100ms, now + 100ms, {});
          disarm_stop_deadline();
          arm_stop_deadline(now + 100ms, now + 100ms, {});
          std::this_thread::sleep_for(600ms);
          ::_exit(7);
        },
        ::testing::ExitedWithCode(7), "");
  }
}

// Without room for a thread of its own and without a watch, nothing keeps the deadline, and
// that is no failure.
TEST(StopDeadlineDeathTest, NoThreadNoDeadline) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const RefuseThreadStarts refuse(0);
        arm_stop_deadline(steady_now(), steady_now(), {});
        std::this_thread::sleep_for(400ms);
        ::_exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace stop_deadline_test
}  // namespace marvolt::os
