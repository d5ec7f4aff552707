// A bound port's serial device as the kernel reports it, as it travels in a device status
// reply and as `larkline status` shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace larkline {

inline constexpr unsigned kBaseRate = 115200;  // the rate a lock request's divisor divides

struct DeviceStatus {
  std::string device;      // as named on the command line
  bool gone = false;       // the device went away; requests change the recorded settings only
  bool locked = false;     // the kernel keeps the speed from being changed
  bool speed_set = false;  // the speed of the last lock request stands
  std::uint32_t input_baud = 0;
  std::uint32_t output_baud = 0;
  std::uint16_t refused_divisor = 0;  // the last lock the device refused; 0 when none
  // Another program had the port open when it was last reached (a COM port on Windows opens
  // for one program at a time); the speeds are 0 when they could not be read.
  bool in_use = false;
  // Its speed was locked when bound (left by a stand-in that was killed, say), and the lock
  // is what unloading puts back.
  bool locked_when_found = false;
  bool operator==(const DeviceStatus&) const = default;
};

// flags, input baud, output baud, refused divisor (little-endian), then the device name.
inline constexpr std::size_t kDeviceStatusHeaderSize = 1 + 4 + 4 + 2;

// The record in into (the name cut to fit); how many bytes it takes.
std::size_t encode_device_status(const DeviceStatus& status, std::span<std::uint8_t> into);
// None when the bytes are too few to be a record.
std::optional<DeviceStatus> decode_device_status(std::span<const std::uint8_t> bytes);

// "COMn device: NAME, SPEED, STATE" and its newline; STATE is "locked", "set, not locked" or
// "default table", followed by ", RATE baud refused" after a refused lock and by ", locked
// when found" for a device found with its speed locked; a device that went away shows as
// "COMn device: NAME, gone"; one in use by another program as
// "COMn device: NAME, [SPEED, ]in use by another program, " and "not set" or "set, not locked".
std::string device_line(std::size_t port, const DeviceStatus& status);

}  // namespace larkline
