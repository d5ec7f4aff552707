// Serial devices a resident driver binds: opened as found, their speed set and locked in the
// kernel, the kernel's own view of them read back, and put back as found. The only code that
// makes terminal calls. os/posix/serial_port_linux.cpp implements it; on Windows
// os/windows/serial_port_windows.cpp binds COM ports, which it opens anew for each call (a
// COM port opens for one program at a time) and cannot lock; where a platform cannot bind
// serial devices, os/posix/serial_port_portable.cpp answers every call with kUnavailable.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "os/os.h"

namespace os {

enum class SerialError {
  kNone,
  kNotFound,      // no such file (or a link to nothing)
  kAccessDenied,  // the user may not open it
  kBusy,          // another program holds it exclusively (Windows: has the COM port open)
  kNotATerminal,  // opened, but not a serial device or terminal
  kGone,          // the device went away (unplugged, hung up)
  kNotPermitted,  // the kernel refuses the lock: it needs CAP_SYS_ADMIN
  kRefused,       // the device does not take that speed; it is left as it was
  kUnavailable,   // this platform binds no serial devices
  kNotAPort,      // Windows: the name is not a COM port's (COMn, \\.\COMn); not opened
  kOther,
  kBoundElsewhere,  // another stand-in has it bound (see open_serial)
  kNoOwnNode,       // a name that stands for another terminal (/dev/tty), whose own node is
                    // not to be found here
};

// A device's settings as the kernel holds them, kept whole to be put back.
struct SerialSnapshot {
  alignas(8) std::array<std::uint8_t, 96> bytes{};
};

struct SerialDevice {
  Descriptor descriptor;                 // open while bound; none on Windows
  std::string port;                      // Windows: the port opened for each call (\\.\COMn)
  SerialSnapshot found;                  // its settings when opened
  SerialSnapshot found_lock;             // which settings the kernel had locked when opened
  bool speed_locked_when_found = false;  // by whoever held it before: one killed, say
};

struct SerialOpened {
  SerialDevice device;
  SerialError error = SerialError::kNone;
};

// Opens path without becoming its controlling terminal and without waiting for a carrier,
// records its settings as found, and holds it as bound until closed. A device is bound on its
// own node, whatever name it was opened by: a terminal opened as /dev/tty, /dev/console or
// /dev/tty0 is opened once more by the node the kernel names it by (/dev/pts/N, or the name
// sysfs gives), and kNoOwnNode when that node is not to be found or is not the same terminal. A
// path that check_path (os/path_check.h) refuses gives kAccessDenied before the device is opened. A
// device another holds as bound gives kBoundElsewhere with the device left open in device, so that
// the caller can tell whether it holds that device itself; it must close it.
SerialOpened open_serial(const char* path);

// True when both are one device, whatever the names they were opened by (a terminal as
// /dev/tty and by its own name, say).
bool same_serial_device(const SerialDevice& a, const SerialDevice& b);

struct SerialView {
  SerialError error = SerialError::kNone;
  std::uint32_t input_baud = 0;
  std::uint32_t output_baud = 0;
  bool speed_locked = false;  // the kernel keeps others from changing the speed
};

// The speeds in force and whether they are locked, as the kernel reports them now.
SerialView serial_view(const SerialDevice& device);

// Input and output speed to baud; kRefused (the device left as it was) when the kernel does
// not then report baud for both. A locked speed must be unlocked first.
SerialError set_serial_speed(const SerialDevice& device, std::uint32_t baud);
// Input and output speed back to what they were when opened; the other settings stay.
SerialError restore_serial_speed(const SerialDevice& device);
// Locks the speed fields in the kernel, or unlocks them (back to the lock found at open).
SerialError lock_serial_speed(const SerialDevice& device, bool locked);
// The lock and every setting back to what they were when opened.
SerialError restore_serial(const SerialDevice& device);
void close_serial(SerialDevice& device);

// Why a device could not be opened, in a user's words: those of os/errors.h where the two
// mean the same ("permission denied"), else the device's own ("in use by another program").
std::string_view reason_for(SerialError error);

}  // namespace os
