// LL_Setup's run: usage, or Detect and then each argument in order.
#pragma once

#include <span>
#include <string_view>

#include "common/output.h"
#include "driver_setup/driver_transport.h"

namespace driver_setup {

// Carries out one argument: its request and message, or its error message.
void carry_out(std::string_view argument, DriverTransport& driver, common::BufferedOutput& out);

// The whole run; returns the exit status. With no arguments, or with "--help" or "--version"
// as the whole command line, the driver is not contacted.
int run_setup(std::span<const std::string_view> arguments, DriverTransport& driver,
              common::BufferedOutput& out);

}  // namespace driver_setup
