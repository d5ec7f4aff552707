// Where the platform gives no way to set and lock a serial device's speed, no device can be
// bound: the driver keeps its settings in memory only.
#include "os/serial_port.h"

namespace os {

SerialOpened open_serial(const char*) {
  return {{}, SerialError::kUnavailable};
}

bool same_serial_device(const SerialDevice&, const SerialDevice&) {
  return false;
}

SerialView serial_view(const SerialDevice&) {
  return {SerialError::kUnavailable, 0, 0, false};
}

SerialError set_serial_speed(const SerialDevice&, std::uint32_t) {
  return SerialError::kUnavailable;
}

SerialError restore_serial_speed(const SerialDevice&) {
  return SerialError::kUnavailable;
}

SerialError lock_serial_speed(const SerialDevice&, bool) {
  return SerialError::kUnavailable;
}

SerialError restore_serial(const SerialDevice&) {
  return SerialError::kUnavailable;
}

void close_serial(SerialDevice& device) {
  device.descriptor = Descriptor();
}

}  // namespace os
