// The transport that carries LL_Setup's driver calls on interrupt 14h. LL_Setup's logic sees
// the driver only through DriverTransport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "driver_protocol/driver_call.h"

namespace driver_setup {

using driver_protocol::FarPointer;
using driver_protocol::Registers;

class DriverTransport {
 public:
  virtual ~DriverTransport() = default;
  // One synchronous call; buffer is the memory at ES:DI, which the driver may fill.
  // With no driver to answer, the reply's AX is kNoDriver.
  virtual Registers call(const Registers& request, std::span<std::uint8_t> buffer) = 0;
  // At most max_bytes of the driver's memory from where on; fewer, or none, where the
  // driver's memory ends or no driver answers.
  virtual std::string read_driver_memory(FarPointer where, std::size_t max_bytes) = 0;
};

}  // namespace driver_setup
