/*
 * Packs a DeviceStatus into bytes, unpacks it again, and words it as a line of text for one port.
 * The layout is a flag byte, the input and output rates, the refused divisor, then the device
 * name, which has no length of its own and runs to the end of the bytes. Encoder and decoder must
 * therefore change together.
 */
#include "larkline/device_status.h"

#include <algorithm>

#include "driver_protocol/little_endian.h"

namespace larkline {
namespace {

using driver_protocol::get_little_endian;
using driver_protocol::put_little_endian;

// Each flag has its own bit, so they combine by OR: locked and in use give 10.
enum Flag : std::uint8_t {
  kGone = 1,
  kLocked = 2,
  kSpeedSet = 4,
  kInUse = 8,
  kLockedWhenFound = 16
};

std::string speed_text(const DeviceStatus& status) {
  // Differing rates are both named, as in "2400 baud out, 1200 baud in".
  const std::string out = std::to_string(status.output_baud) + " baud";
  if (status.input_baud == status.output_baud) return out;
  return out + " out, " + std::to_string(status.input_baud) + " baud in";
}

}  // namespace

std::size_t encode_device_status(const DeviceStatus& status, std::span<std::uint8_t> into) {
  // Zero means not even the header fits, and nothing has been written.
  if (into.size() < kDeviceStatusHeaderSize) return 0;
  std::uint8_t flags = 0;
  if (status.gone) flags |= kGone;
  if (status.locked) flags |= kLocked;
  if (status.speed_set) flags |= kSpeedSet;
  if (status.in_use) flags |= kInUse;
  if (status.locked_when_found) flags |= kLockedWhenFound;
  put_little_endian(into, 0, flags);
  put_little_endian(into, 1, status.input_baud);
  put_little_endian(into, 5, status.output_baud);
  put_little_endian(into, 9, status.refused_divisor);
  // A name too long for the room left is cut without notice. Pass on only the returned count of
  // bytes, as the decoder would take anything after them as part of the name.
  const std::size_t name = std::min(status.device.size(), into.size() - kDeviceStatusHeaderSize);
  std::copy_n(status.device.begin(), name, into.begin() + kDeviceStatusHeaderSize);
  return kDeviceStatusHeaderSize + name;
}

std::optional<DeviceStatus> decode_device_status(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kDeviceStatusHeaderSize) return std::nullopt;
  DeviceStatus status;
  const std::uint8_t flags = get_little_endian<std::uint8_t>(bytes, 0);
  status.gone = (flags & kGone) != 0;
  status.locked = (flags & kLocked) != 0;
  status.speed_set = (flags & kSpeedSet) != 0;
  status.in_use = (flags & kInUse) != 0;
  status.locked_when_found = (flags & kLockedWhenFound) != 0;
  status.input_baud = get_little_endian<std::uint32_t>(bytes, 1);
  status.output_baud = get_little_endian<std::uint32_t>(bytes, 5);
  status.refused_divisor = get_little_endian(bytes, 9);
  status.device.assign(bytes.begin() + kDeviceStatusHeaderSize, bytes.end());
  return status;
}

std::string device_line(std::size_t port, const DeviceStatus& status) {
  std::string line = "COM" + std::to_string(port + 1) + " device: " + status.device + ", ";
  // The rates and flags of a device that is gone are left out.
  if (status.gone) return line + "gone\n";
  if (status.in_use) {
    // An output rate of 0 leaves the speed out here, though not in the line for a device that is
    // free.
    if (status.output_baud != 0) line += speed_text(status) + ", ";
    return line + "in use by another program, " +
           (status.speed_set ? "set, not locked\n" : "not set\n");
  }
  line += speed_text(status) + ", ";
  // Locked wins when speed_set is true as well.
  line += status.locked ? "locked" : status.speed_set ? "set, not locked" : "default table";
  // Zero means no refused rate, and the test also keeps the division from dividing by zero.
  if (status.refused_divisor != 0) {
    line += ", " + std::to_string(kBaseRate / status.refused_divisor) + " baud refused";
  }
  if (status.locked_when_found) line += ", locked when found";
  return line + "\n";
}

}  // namespace larkline
