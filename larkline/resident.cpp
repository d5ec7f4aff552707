#include "larkline/resident.h"

#include <algorithm>
#include <string>

#include "common/local_socket.h"
#include "driver_setup/socket_transport.h"
#include "driver_setup/wire.h"
#include "larkline/device_status.h"
#include "larkline/server.h"
#include "larkline/status_record.h"

namespace larkline {
namespace {

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

void say(int fd, const std::string& text) {
  os::write_all(fd, text + "\n");
}

int fail(const std::string& text) {
  say(kStandardError, "larkline: " + text);
  return kStatusFailed;
}

// The resident stand-in's settings, asked over the same checked connection LL_Setup uses;
// none when no stand-in of this user answers.
std::optional<DriverSettings> ask_status() {
  driver_setup::SocketTransport endpoint;
  wire::Frame ask;
  ask.kind = wire::Kind::kStatus;
  const std::optional<wire::Frame> reply = endpoint.exchange(ask);
  if (!reply || reply->length != kStatusRecordSize) return std::nullopt;
  StatusRecord record{};
  std::copy_n(reply->data.begin(), record.size(), record.begin());
  return decode_status(record);
}

// A line for each port bound to a serial device, as the resident stand-in sees it now.
std::string device_lines() {
  std::string lines;
  for (std::size_t port = 0; port < kPortCount; ++port) {
    driver_setup::SocketTransport endpoint;
    wire::Frame ask;
    ask.kind = wire::Kind::kDeviceStatus;
    ask.registers[3] = static_cast<std::uint16_t>(port);
    const std::optional<wire::Frame> reply = endpoint.exchange(ask);
    if (!reply) continue;
    const std::optional<DeviceStatus> device =
        decode_device_status(std::span(reply->data.data(), reply->length));
    if (device) lines += device_line(port, *device);
  }
  return lines;
}

constexpr std::string_view kNoneResident = "no stand-in driver is resident";

}  // namespace

int start_resident(const StartOptions& options) {
  const unsigned uid = os::user_id();
  const std::string directory = wire::endpoint_directory(uid);
  const std::string path = wire::endpoint_path(uid);
  if (os::make_private_directory(directory.c_str()).error != 0) {
    return fail("cannot create " + directory);
  }
  if (!os::is_private_directory(directory.c_str())) {
    return fail(directory + " is not a directory of this user's alone (mode 0700); not starting");
  }
  if (os::is_socket_file(path.c_str())) {
    if (ask_status()) return fail("a stand-in driver is already resident");
    const os::Result probe = os::connect_local(path.c_str());
    if (probe.error == 0) {
      os::close(static_cast<int>(probe.value));
      return fail(path + " is held by a process that does not answer; not starting");
    }
    os::remove_file(path.c_str());  // left by a stand-in that was killed
  }
  int log_fd = -1;
  if (options.log_path) {
    const os::Result opened = os::open_append(options.log_path->c_str());
    if (opened.error != 0) return fail("cannot open the log " + *options.log_path);
    log_fd = static_cast<int>(opened.value);
  }
  DriverState state =
      make_driver_state(options.identification, options.refuse_remove, options.fill_information);
  if (const std::string problem = bind_ports(options.devices, state.devices); !problem.empty()) {
    return fail(problem);
  }
  const os::Result listening = os::listen_local(path.c_str());
  if (listening.error != 0) return fail("cannot listen at " + path);
  const int listen_fd = static_cast<int>(listening.value);

  if (options.foreground) {
    say(kStandardOutput, "larkline: resident at " + path);
    serve(listen_fd, path, log_fd, state);
    release_ports(state.devices);
    return kStatusDone;
  }
  const os::Result started = os::start_background();
  if (started.error != 0) return fail("cannot go into the background");
  if (started.value == 0) {
    serve(listen_fd, path, log_fd, state);
    release_ports(state.devices);
    os::exit_process(kStatusDone);
  }
  os::close(listen_fd);
  if (log_fd >= 0) os::close(log_fd);
  if (!ask_status()) return fail("the stand-in did not start answering at " + path);
  say(kStandardOutput, "larkline: resident at " + path);
  return kStatusDone;
}

int show_status() {
  const std::optional<DriverSettings> settings = ask_status();
  if (!settings) return fail(std::string(kNoneResident));
  os::write_all(kStandardOutput, status_text(*settings) + device_lines());
  return kStatusDone;
}

int stop_resident() {
  driver_setup::SocketTransport endpoint;
  wire::Frame stop;
  stop.kind = wire::Kind::kStop;
  if (!endpoint.exchange(stop)) return fail(std::string(kNoneResident));
  return kStatusDone;
}

}  // namespace larkline
