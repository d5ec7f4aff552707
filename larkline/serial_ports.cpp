/*
 * Binds serial devices to ports, carries speed requests to them and puts them back at the end.
 * bind_ports fills the entries that the other calls work on, carry_to_device changes a device and
 * its flags, device_status reads both, and release_ports empties the entries again. A bound entry
 * may outlive its device: once a call reports the device gone, the entry stays with its gone flag
 * set, and later requests and status calls leave the device alone.
 */
#include "larkline/serial_ports.h"

#include "os/path_check.h"

namespace larkline {
namespace {

using os::SerialError;

std::string port_name(std::size_t port) {
  return "COM" + std::to_string(port + 1);
}

// True when the device went away; it is then closed and left alone.
bool closed_if_gone(BoundPort& port, SerialError error) {
  // Any other error leaves the port as it was, so callers still have to look at it. On true they
  // return at once, since the device is closed.
  if (error != SerialError::kGone) return false;
  os::close_serial(port.serial);
  port.gone = true;
  port.holds_lock = false;
  return true;
}

// The divisor must not be 0, which carry_to_device sends to return_to_default instead. The order
// is unlock, set, lock; holds_lock keeps its old value meanwhile, so a refusal can tell whether
// there was a lock to take again.
void lock_at(BoundPort& port, std::uint16_t divisor) {
  // A speed locked earlier would keep the new one out.
  if (closed_if_gone(port, os::lock_serial_speed(port.serial, false))) return;
  // With the base rate of 115200, divisor 12 asks for 9600 baud.
  const SerialError set = os::set_serial_speed(port.serial, kBaseRate / divisor);
  if (closed_if_gone(port, set)) return;
  port.in_use = set == SerialError::kBusy;
  if (port.in_use) {
    port.speed_set = false;
    port.refused_divisor = 0;
    return;
  }
  // A refused speed leaves speed_set alone, since an earlier speed may still stand. The lock
  // dropped at the top is taken again if the port held one.
  if (set != SerialError::kNone) {
    port.refused_divisor = divisor;
    if (port.holds_lock) closed_if_gone(port, os::lock_serial_speed(port.serial, true));
    return;
  }
  port.speed_set = true;
  port.refused_divisor = 0;
  const SerialError locked = os::lock_serial_speed(port.serial, true);
  if (closed_if_gone(port, locked)) return;
  // Failing to lock does not undo the request: speed_set stays true and only holds_lock tells the
  // difference.
  port.holds_lock = locked == SerialError::kNone;
}

// Unlocks before restoring, as a locked speed would keep the old one out. The flags are cleared
// even when the restore reports busy, which in_use then records.
void return_to_default(BoundPort& port) {
  if (closed_if_gone(port, os::lock_serial_speed(port.serial, false))) return;
  port.holds_lock = false;
  const SerialError restored = os::restore_serial_speed(port.serial);
  if (closed_if_gone(port, restored)) return;
  port.in_use = restored == SerialError::kBusy;
  port.speed_set = false;
  port.refused_divisor = 0;
}

// Why the device opened for port cannot be bound; "" when it can.
std::string open_problem(const std::string& name, std::size_t port, SerialError error) {
  switch (error) {
    case SerialError::kNone:
      return "";
    case SerialError::kNotATerminal:
      return name + " for " + port_name(port) + " is not a terminal";
    case SerialError::kNotAPort:
      return name + " for " + port_name(port) + " is not a COM port";
    case SerialError::kBoundElsewhere:
      return name + " for " + port_name(port) + " is bound by another stand-in";
    default:
      return "cannot open " + name + " for " + port_name(port) + ": " +
             std::string(os::reason_for(error));
  }
}

// Why name, given for port, is not opened at all (os/path_check.h); "" when it may be.
std::string path_refusal(const std::string& name, std::size_t port) {
  const std::string problem = os::reason_for(os::check_path(name.c_str()));
  if (problem.empty()) return "";
  return "cannot open " + name + " for " + port_name(port) + ": " + problem;
}

// "" unless the device opened for port is one an earlier port binds. Checked first: the
// device is then held by this stand-in itself, which open_serial reports as bound elsewhere.
std::string sharing_problem(const BoundPorts& ports, std::size_t port,
                            const os::SerialOpened& opened, const std::string& name) {
  // After any other error there is no opened device to compare, and open_problem gives the reason.
  if (opened.error != SerialError::kNone && opened.error != SerialError::kBoundElsewhere) {
    return "";
  }
  for (std::size_t other = 0; other < port; ++other) {
    if (ports[other] && os::same_serial_device(ports[other]->serial, opened.device)) {
      return port_name(other) + " and " + port_name(port) + " cannot share " + name;
    }
  }
  return "";
}

}  // namespace

// All or nothing: the first problem closes the ports bound so far and empties every entry.
std::optional<Problem> bind_ports(const DeviceNames& names, BoundPorts& ports) {
  for (std::size_t port = 0; port < names.size(); ++port) {
    if (!names[port]) continue;
    const std::string& name = *names[port];
    std::string problem = path_refusal(name, port);
    // A refused path is never opened; the empty result only fills the place, as the checks below
    // are skipped once problem has text.
    const os::SerialOpened opened =
        problem.empty() ? os::open_serial(name.c_str()) : os::SerialOpened{};
    if (problem.empty()) problem = sharing_problem(ports, port, opened, name);
    if (problem.empty()) problem = open_problem(name, port, opened.error);
    if (!problem.empty()) {
      os::SerialDevice opened_device = opened.device;
      os::close_serial(opened_device);
      for (std::optional<BoundPort>& bound : ports) {
        if (bound) os::close_serial(bound->serial);
        bound.reset();
      }
      return Problem{problem};
    }
    ports[port] = BoundPort{.device = name, .serial = opened.device};
  }
  return std::nullopt;
}

void carry_to_device(BoundPorts& ports, std::size_t port, std::uint16_t divisor) {
  if (port >= ports.size()) return;
  std::optional<BoundPort>& bound = ports[port];
  if (!bound || bound->gone) return;
  if (divisor == 0) {
    return_to_default(*bound);
  } else {
    lock_at(*bound, divisor);
  }
}

std::optional<DeviceStatus> device_status(BoundPorts& ports, std::size_t port) {
  if (port >= ports.size() || !ports[port]) return std::nullopt;
  BoundPort& bound = *ports[port];
  DeviceStatus status{.device = bound.device};
  if (!bound.gone) {
    const os::SerialView view = os::serial_view(bound.serial);
    if (!closed_if_gone(bound, view.error)) {
      status.locked = view.speed_locked;
      status.input_baud = view.input_baud;
      status.output_baud = view.output_baud;
    }
    status.in_use = bound.in_use || view.error == SerialError::kBusy;
  }
  // Read after the view above, so a device found gone by this very call is already reported as
  // gone.
  status.gone = bound.gone;
  status.locked_when_found = bound.serial.speed_locked_when_found;
  status.speed_set = bound.speed_set;
  status.refused_divisor = bound.refused_divisor;
  return status;
}

// Settings are restored while the device is still open, and not at all for one that went away.
// Emptying each entry makes a second call do nothing.
void release_ports(BoundPorts& ports) {
  for (std::optional<BoundPort>& port : ports) {
    if (!port) continue;
    if (!port->gone) os::restore_serial(port->serial);
    os::close_serial(port->serial);
    port.reset();
  }
}

}  // namespace larkline
