// The clock both ends time their waits by: the system's steady clock, or one a test hands in.
#pragma once

#include <chrono>

namespace driver_protocol {

using Clock = std::chrono::steady_clock;
using Now = Clock::time_point (*)();
inline constexpr Now kSteadyClock = &Clock::now;

}  // namespace driver_protocol
