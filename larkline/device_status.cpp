#include "larkline/device_status.h"

#include <algorithm>

namespace larkline {
namespace {

enum Flag : std::uint8_t { kGone = 1, kLocked = 2, kSpeedSet = 4 };

void put(std::span<std::uint8_t> into, std::size_t at, std::size_t width, std::uint32_t value) {
  for (std::size_t i = 0; i < width; ++i) into[at + i] = static_cast<std::uint8_t>(value >> 8 * i);
}

std::uint32_t get(std::span<const std::uint8_t> from, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint32_t{from[at + i]} << 8 * i;
  return value;
}

std::string speed_text(const DeviceStatus& status) {
  const std::string out = std::to_string(status.output_baud) + " baud";
  if (status.input_baud == status.output_baud) return out;
  return out + " out, " + std::to_string(status.input_baud) + " baud in";
}

}  // namespace

std::size_t encode_device_status(const DeviceStatus& status, std::span<std::uint8_t> into) {
  if (into.size() < kDeviceStatusHeaderSize) return 0;
  std::uint8_t flags = 0;
  if (status.gone) flags |= kGone;
  if (status.locked) flags |= kLocked;
  if (status.speed_set) flags |= kSpeedSet;
  put(into, 0, 1, flags);
  put(into, 1, 4, status.input_baud);
  put(into, 5, 4, status.output_baud);
  put(into, 9, 2, status.refused_divisor);
  const std::size_t name = std::min(status.device.size(), into.size() - kDeviceStatusHeaderSize);
  std::copy_n(status.device.begin(), name, into.begin() + kDeviceStatusHeaderSize);
  return kDeviceStatusHeaderSize + name;
}

std::optional<DeviceStatus> decode_device_status(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kDeviceStatusHeaderSize) return std::nullopt;
  DeviceStatus status;
  const std::uint32_t flags = get(bytes, 0, 1);
  status.gone = (flags & kGone) != 0;
  status.locked = (flags & kLocked) != 0;
  status.speed_set = (flags & kSpeedSet) != 0;
  status.input_baud = get(bytes, 1, 4);
  status.output_baud = get(bytes, 5, 4);
  status.refused_divisor = static_cast<std::uint16_t>(get(bytes, 9, 2));
  status.device.assign(bytes.begin() + kDeviceStatusHeaderSize, bytes.end());
  return status;
}

std::string device_line(std::size_t port, const DeviceStatus& status) {
  std::string line = "COM" + std::to_string(port + 1) + " device: " + status.device + ", ";
  if (status.gone) return line + "gone\n";
  line += speed_text(status) + ", ";
  line += status.locked ? "locked" : status.speed_set ? "set, not locked" : "default table";
  if (status.refused_divisor != 0) {
    line += ", " + std::to_string(kBaseRate / status.refused_divisor) + " baud refused";
  }
  return line + "\n";
}

}  // namespace larkline
