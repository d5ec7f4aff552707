// COM1 and COM2 bound to serial devices (--com1, --com2): what a lock request does to the
// device, how it looks in the status, and how it is put back at unloading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "larkline/device_status.h"
#include "larkline/problem.h"
#include "os/serial_port.h"

namespace larkline {

struct BoundPort {
  std::string device;  // as named on the command line
  os::SerialDevice serial;
  bool gone = false;        // went away: closed, and left alone from then on
  bool speed_set = false;   // the speed of the last lock request stands
  bool holds_lock = false;  // the kernel locked that speed for us
  bool in_use = false;      // the last request found the port open in another program
  std::uint16_t refused_divisor = 0;
};

using DeviceNames = std::array<std::optional<std::string>, 2>;  // COM1, COM2
using BoundPorts = std::array<std::optional<BoundPort>, 2>;

// Opens each named device as found; none when every one is bound, else why one cannot be
// (nothing is then left open).
std::optional<Problem> bind_ports(const DeviceNames& names, BoundPorts& ports);

// A lock request for port (from 0), carried to its device: divisor d sets input and output
// speed to 115200 / d and locks them in the kernel (where the kernel lets this user); d = 0
// unlocks and puts back the speed found at start. A port with no device, or one that went
// away, leaves the devices alone.
void carry_to_device(BoundPorts& ports, std::size_t port, std::uint16_t divisor);

// The port's device as the kernel reports it now; none for a port with no device.
std::optional<DeviceStatus> device_status(BoundPorts& ports, std::size_t port);

// Unlocks every bound port, puts back the settings found at start and closes it.
void release_ports(BoundPorts& ports);

}  // namespace larkline
