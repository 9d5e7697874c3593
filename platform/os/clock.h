// The two clocks of the server: a monotonic one for deadlines and intervals, and the system
// time, which file modification times are compared with.
#pragma once

#include <chrono>

namespace marvolt::os {

using SteadyTime = std::chrono::steady_clock::time_point;
// Wall-clock instants in nanoseconds since the Unix epoch (file times use the same type).
using SystemTime = std::chrono::sys_time<std::chrono::nanoseconds>;

SteadyTime steady_now();
SystemTime system_now();

// The Unix epoch, standing in for a modification time that cannot be read.
constexpr SystemTime UNIX_EPOCH{};

}  // namespace marvolt::os
