// larkline's three commands. Each returns the exit status: 0 done, 1 not done (with a
// message on standard error).
#pragma once

#include "larkline/command_line.h"

namespace larkline {

inline constexpr int kStatusDone = 0;
inline constexpr int kStatusFailed = 1;

// Makes the stand-in resident at this user's endpoint; returns once it answers there, or at
// once when it cannot. With --foreground, serves until unloaded.
int start_resident(const StartOptions& options);

// Prints the resident stand-in's settings.
int show_status();

// Unloads the resident stand-in, whatever its options.
int stop_resident();

}  // namespace larkline
