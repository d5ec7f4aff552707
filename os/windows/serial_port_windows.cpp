// COM ports on Windows. A port opens for one program at a time, so a bound port is not held
// open: each call opens it by name, reads or applies its settings (a DCB) and closes it again,
// leaving it free for the BBS program between requests. Windows keeps the settings between
// opens but has no speed lock: a speed set stays until the next program changes it.
#include <windows.h>

#include <cctype>
#include <cstring>
#include <string>

#include "os/serial_port.h"
#include "os/windows/handle_table.h"
#include "os/windows/text.h"

namespace os {
namespace {

static_assert(sizeof(DCB) <= sizeof(SerialSnapshot::bytes));

// "\\.\COMn" for COMn or \\.\COMn (any case, n from 1 to 255); "" for any other name, which
// is not opened at all: opening some devices does something.
std::string port_path(const char* name) {
  std::string text = name;
  if (::_strnicmp(text.c_str(), "\\\\.\\", 4) == 0) text.erase(0, 4);
  if (text.size() < 4 || text.size() > 6 || ::_strnicmp(text.c_str(), "COM", 3) != 0 ||
      text[3] == '0') {
    return "";
  }
  for (std::size_t i = 3; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return "";
  }
  if (std::stoi(text.substr(3)) > 255) return "";
  return "\\\\.\\COM" + text.substr(3);
}

SerialError serial_error(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return SerialError::kNotFound;
    // Another program has the port open: Windows opens a COM port for one at a time.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return SerialError::kBusy;
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
      return SerialError::kGone;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return SerialError::kNotATerminal;
    default:
      return SerialError::kOther;
  }
}

// The port opened for a moment, closed again when this goes. A bound port that is no longer
// there (an adapter pulled) has gone.
class OpenPort {
 public:
  explicit OpenPort(const std::string& path, bool bound = true)
      : handle_(::CreateFileW(windows::wide_path(path.c_str()).c_str(),
                              GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)),
        error_(handle_ == INVALID_HANDLE_VALUE ? serial_error(::GetLastError())
                                               : SerialError::kNone) {
    if (bound && error_ == SerialError::kNotFound) error_ = SerialError::kGone;
  }
  ~OpenPort() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

  SerialError error() const { return error_; }
  SerialError get(DCB& settings) const {
    settings = DCB{};
    settings.DCBlength = sizeof settings;
    return ::GetCommState(handle_, &settings) ? SerialError::kNone : serial_error(::GetLastError());
  }
  SerialError put(const DCB& settings) const {
    DCB copy = settings;
    return ::SetCommState(handle_, &copy) ? SerialError::kNone : serial_error(::GetLastError());
  }

 private:
  HANDLE handle_;
  SerialError error_;
};

DCB found_settings(const SerialDevice& device) {
  DCB settings;
  std::memcpy(&settings, device.found.bytes.data(), sizeof settings);
  return settings;
}

// settings' speed made baud and read back; kRefused, the port left as it was, when the port
// does not then report baud.
SerialError set_speed(const OpenPort& port, std::uint32_t baud) {
  DCB before;
  if (const SerialError error = port.get(before); error != SerialError::kNone) return error;
  DCB wanted = before;
  wanted.BaudRate = baud;
  DCB now;
  if (port.put(wanted) == SerialError::kNone && port.get(now) == SerialError::kNone &&
      now.BaudRate == baud) {
    return SerialError::kNone;
  }
  port.put(before);
  return SerialError::kRefused;
}

}  // namespace

SerialOpened open_serial(const char* path) {
  SerialOpened opened;
  opened.device.port = port_path(path);
  if (opened.device.port.empty()) {
    opened.error = SerialError::kNotAPort;
    return opened;
  }
  const OpenPort port(opened.device.port, false);
  DCB found;
  opened.error = port.error();
  if (opened.error == SerialError::kNone) opened.error = port.get(found);
  if (opened.error != SerialError::kNone) {
    opened.device.port.clear();
    return opened;
  }
  std::memcpy(opened.device.found.bytes.data(), &found, sizeof found);
  return opened;
}

bool same_serial_device(const SerialDevice& a, const SerialDevice& b) {
  return !a.port.empty() && ::_stricmp(a.port.c_str(), b.port.c_str()) == 0;
}

SerialView serial_view(const SerialDevice& device) {
  SerialView view;
  const OpenPort port(device.port);
  DCB now;
  view.error = port.error();
  if (view.error == SerialError::kNone) view.error = port.get(now);
  if (view.error != SerialError::kNone) return view;
  view.input_baud = view.output_baud = now.BaudRate;
  return view;
}

SerialError set_serial_speed(const SerialDevice& device, std::uint32_t baud) {
  const OpenPort port(device.port);
  if (port.error() != SerialError::kNone) return port.error();
  return set_speed(port, baud);
}

SerialError restore_serial_speed(const SerialDevice& device) {
  const OpenPort port(device.port);
  if (port.error() != SerialError::kNone) return port.error();
  DCB now;
  if (const SerialError error = port.get(now); error != SerialError::kNone) return error;
  now.BaudRate = found_settings(device).BaudRate;
  return port.put(now);
}

// Windows has no lock: nothing else is kept from changing the speed.
SerialError lock_serial_speed(const SerialDevice&, bool locked) {
  return locked ? SerialError::kNotPermitted : SerialError::kNone;
}

SerialError restore_serial(const SerialDevice& device) {
  const OpenPort port(device.port);
  if (port.error() != SerialError::kNone) return port.error();
  return port.put(found_settings(device));
}

// Nothing is held open between calls.
void close_serial(SerialDevice& device) {
  device.descriptor = Descriptor();
}

}  // namespace os
