// The stand-in's driver: its settings, its memory (where the identification text lives)
// and its answer to each request, as Lark!Line would give them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver_protocol/driver_call.h"
#include "larkline/serial_ports.h"

namespace larkline {

using driver_protocol::FarPointer;
using driver_protocol::Registers;

inline constexpr std::size_t kPortCount = 2;  // COM1, COM2
inline constexpr std::uint16_t kDefaultBufferSize = 1024;
inline constexpr std::uint16_t kSmallestBuffer = 32;
inline constexpr std::uint16_t kLargestBuffer = 4096;
inline constexpr std::string_view kDefaultIdentification = "Lark!Line stand-in 1.0";

// Where the identification text (with its NUL) sits in the stand-in's memory.
inline constexpr FarPointer kIdentificationAddress = {0x2A00, 0x0010};

struct PortSettings {
  std::uint16_t divisor = 0;  // 0: the default baud rate table
  std::uint16_t rx_size = kDefaultBufferSize;
  std::uint16_t tx_size = kDefaultBufferSize;
  bool operator==(const PortSettings&) const = default;
};

struct DriverSettings {
  bool captured = false;
  bool identify_on_init = true;
  std::array<PortSettings, kPortCount> ports{};
  bool operator==(const DriverSettings&) const = default;
};

struct DriverState {
  DriverSettings settings;
  std::string memory;          // from kIdentificationAddress on: the text and its NUL
  bool refuse_remove = false;  // answer the remove request with AX = 1 and stay
  bool fill_information = true;
  bool unload = false;               // set by an accepted remove request
  std::uint32_t log_lines_lost = 0;  // requests whose log line could not be written
  BoundPorts devices;                // --com1, --com2: the serial devices lock requests reach
};
static_assert(std::tuple_size_v<BoundPorts> == kPortCount);

DriverState make_driver_state(std::string_view identification, bool refuse_remove,
                              bool fill_information);

// Answers one request, carrying a lock request on to the port's device when one is bound. A
// port the driver does not have, or sizes it cannot hold, leave the settings as they were;
// an unknown request comes back with its registers unchanged.
Registers answer(DriverState& state, const Registers& request, std::span<std::uint8_t> buffer);

// At most max_bytes of the stand-in's memory from where on; nothing outside it.
std::string read_memory(const DriverState& state, FarPointer where, std::size_t max_bytes);

}  // namespace larkline
