// larkline's three commands. Each returns the exit status: 0 done, 1 not done (with a
// message on standard error).
#pragma once

#include "driver_protocol/endpoint.h"
#include "larkline/command_line.h"

namespace larkline {

// Makes the stand-in resident at endpoint; returns once it answers there, or at once when it
// cannot. With --foreground, serves until unloaded.
int start_resident(const StartOptions& options, const driver_protocol::Endpoint& endpoint);

// Prints the endpoint, then the settings of the stand-in resident there.
int show_status(const driver_protocol::Endpoint& endpoint);

// Unloads the stand-in resident at endpoint, whatever its options.
int stop_resident(const driver_protocol::Endpoint& endpoint);

}  // namespace larkline
