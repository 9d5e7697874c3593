/*
 * Reads both clocks; system time is cast to SystemTime's nanosecond tick.
 */
#include "platform/os/clock.h"

namespace marvolt::os {

SteadyTime steady_now() { return std::chrono::steady_clock::now(); }

SystemTime system_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace marvolt::os
