#include "larkline/resident.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_status.h"
#include "driver_protocol/client.h"
#include "driver_protocol/driver_call.h"
#include "driver_protocol/wire.h"
#include "larkline/device_status.h"
#include "larkline/server.h"
#include "larkline/status_record.h"
#include "os/background.h"
#include "os/descriptor.h"
#include "os/instance_lock.h"
#include "os/local_endpoint.h"
#include "os/private_place.h"
#include "os/process.h"
#include "os/signals.h"

namespace larkline {
namespace {

void say(os::Descriptor stream, const std::string& text) {
  os::write_all(stream, text + "\n");
}

int fail(const std::string& text, int status = common::kStatusStoppedEarly) {
  say(os::kStandardError, "larkline: " + text);
  return status;
}

// A script that loads the driver may run twice: finding one resident is no failure of it.
constexpr std::string_view kAlreadyResident = "a stand-in driver is already resident";

// The system's reason an open failed, in a user's words.
std::string why(int error) {
  switch (error) {
    case os::kFileNotFound:
      return "no such file or directory";
    case os::kPathNotFound:
      return "path not found";
    case os::kAccessDenied:
      return "permission denied";
    case os::kWriteProtected:
      return "read-only file system";
    case os::kTooManyOpenFiles:
      return "too many open files";
    case os::kDiskWriteError:
      return "no space left";
    default:
      return "the system refused it";
  }
}

// The resident stand-in's status record, asked over the same checked connection LL_Setup
// uses; none when no stand-in of this user answers.
std::optional<StatusRecord> ask_status(const driver_protocol::Endpoint& where) {
  driver_protocol::Client endpoint(where);
  driver_protocol::wire::Frame ask;
  ask.kind = driver_protocol::wire::Kind::kStatus;
  const std::optional<driver_protocol::wire::Frame> reply = endpoint.exchange(ask);
  if (!reply || reply->length != kStatusRecordSize) return std::nullopt;
  StatusRecord record{};
  std::copy_n(reply->data.begin(), record.size(), record.begin());
  return record;
}

std::string none_resident(const driver_protocol::Endpoint& endpoint) {
  return "no stand-in driver is resident at " + endpoint.socket_path;
}

std::string resident_at(const driver_protocol::Endpoint& endpoint) {
  return "larkline: resident at " + endpoint.socket_path;
}

// A line for each port bound to a serial device, as the resident stand-in sees it now.
std::string device_lines(const driver_protocol::Endpoint& where) {
  std::string lines;
  for (std::size_t port = 0; port < kPortCount; ++port) {
    driver_protocol::Client endpoint(where);
    driver_protocol::wire::Frame ask;
    ask.kind = driver_protocol::wire::Kind::kDeviceStatus;
    ask.registers.dx = static_cast<std::uint16_t>(port);
    const std::optional<driver_protocol::wire::Frame> reply = endpoint.exchange(ask);
    if (!reply) continue;
    const std::optional<DeviceStatus> device =
        decode_device_status(std::span(reply->data.data(), reply->length));
    if (device) lines += device_line(port, *device);
  }
  return lines;
}

// The command line that starts a stand-in like this one, in the foreground.
std::vector<std::string> foreground_arguments(const StartOptions& options) {
  std::vector<std::string> arguments = {"--foreground", "--id", options.identification};
  if (options.refuse_remove) arguments.push_back("--refuse-remove");
  if (!options.fill_information) arguments.push_back("--no-info");
  if (options.log_path) arguments.insert(arguments.end(), {"--log", *options.log_path});
  const char* const port_options[kPortCount] = {"--com1", "--com2"};
  for (std::size_t port = 0; port < kPortCount; ++port) {
    if (options.devices[port]) {
      arguments.insert(arguments.end(), {port_options[port], *options.devices[port]});
    }
  }
  return arguments;
}

// Where this process cannot go on in the background itself, a copy runs there in the
// foreground, and this process passes on what the copy says as it starts: its resident
// line once it answers, or its failure and exit status.
int start_copy(const StartOptions& options, const driver_protocol::Endpoint& endpoint) {
  const os::BackgroundCopy copy = os::start_copy_in_background(foreground_arguments(options));
  if (copy.error != 0) return fail("cannot go into the background");
  const std::string resident_line = resident_at(endpoint) + "\n";
  std::string said;
  char chunk[512];
  for (;;) {
    const os::Transfer got = os::read_some(copy.output, chunk, sizeof chunk);
    if (got.error != 0 || got.bytes == 0) break;  // the copy has ended
    said.append(chunk, got.bytes);
    if (said.starts_with(resident_line)) {
      os::close(copy.output);
      os::close(copy.process);
      say(os::kStandardOutput, resident_at(endpoint));
      return common::kStatusDone;
    }
  }
  os::close(copy.output);
  os::write_all(os::kStandardError, said);
  return os::exit_status_of(copy.process);
}

// What a resident stand-in holds for its life.
struct Residence {
  os::Descriptor lock;      // on the endpoint directory: this is the one resident
  os::Descriptor log;       // --log, when given
  os::Descriptor listener;  // at the endpoint's socket
  DriverState state;
};

// Makes the endpoint directory this user's alone and takes its lock, clearing away a socket
// a killed stand-in left. "" when the endpoint is this process's to listen at.
std::string claim_endpoint(const driver_protocol::Endpoint& endpoint, Residence& residence) {
  const std::string& directory = endpoint.directory;
  const std::string& path = endpoint.socket_path;
  if (os::make_private_directory(directory.c_str()).error != 0) {
    return "cannot create " + directory;
  }
  if (!os::is_private_directory(directory.c_str())) {
    return directory + " is not a directory of this user's alone (mode 0700); not starting";
  }
  // Whoever holds the lock on the endpoint directory is the one resident stand-in: only it
  // listens at the socket and only it removes the socket, so two started together cannot
  // both stay. The directory itself is locked, so nothing is left in it to clear away.
  const os::Opened locked = os::take_lock(directory.c_str());
  if (locked.error == os::kNotReady) return std::string(kAlreadyResident);
  if (locked.error != 0) return "cannot lock " + directory;
  residence.lock = locked.descriptor;
  if (os::is_socket_file(path.c_str())) {
    if (ask_status(endpoint)) return std::string(kAlreadyResident);
    const os::Opened probe = os::connect_local(path.c_str());
    if (probe.error == 0) {
      os::close(probe.descriptor);
      return path + " is held by a process that does not answer; not starting";
    }
    os::remove_file(path.c_str());  // left by a stand-in that was killed
  }
  return "";
}

std::string open_log(const StartOptions& options, Residence& residence) {
  if (!options.log_path) return "";
  const os::Opened opened = os::open_append_without_waiting(options.log_path->c_str());
  if (opened.error == os::kDriveNotReady) {
    return "cannot open the log " + *options.log_path +
           ": nothing reads it (a FIFO without a reader) or no device is behind it";
  }
  if (opened.error != 0) {
    return "cannot open the log " + *options.log_path + ": " + why(opened.error);
  }
  residence.log = opened.descriptor;
  return "";
}

std::string start_listening(const driver_protocol::Endpoint& endpoint, Residence& residence) {
  const os::Opened listening = os::listen_local(endpoint.socket_path.c_str());
  if (listening.error != 0) return "cannot listen at " + endpoint.socket_path;
  residence.listener = listening.descriptor;
  return "";
}

// Serves until unloaded, then puts the devices back as found. In the foreground, under a
// service manager say, what goes to the log goes to standard error too.
void serve_and_release(const driver_protocol::Endpoint& endpoint, Residence& residence,
                       bool foreground) {
  const RequestLog log{.file = residence.log,
                       .echo = foreground ? os::kStandardError : os::Descriptor()};
  const std::string why_unloaded =
      serve(residence.listener, endpoint.socket_path, log, residence.state);
  release_ports(residence.state.devices);
  if (why_unloaded.empty()) return;
  const std::string line = "larkline: unloaded: " + why_unloaded + "\n";
  if (residence.log.valid()) os::write_without_waiting(residence.log, line);
  if (foreground) os::write_all(os::kStandardError, line);
}

int serve_in_foreground(const driver_protocol::Endpoint& endpoint, Residence& residence) {
  // Before the line that says it is resident: a SIGTERM sent on seeing that line must
  // unload it, not kill it with its socket left behind.
  os::catch_termination();
  say(os::kStandardOutput, resident_at(endpoint));
  serve_and_release(endpoint, residence, true);
  return common::kStatusDone;
}

// The process splits: the copy in the background serves, with nothing of its starter's but
// what the residence holds; this one returns once the stand-in answers.
int serve_in_background(const driver_protocol::Endpoint& endpoint, Residence& residence) {
  const os::Started started = os::start_background();
  if (started.error != 0) return fail("cannot go into the background");
  if (started.in_background) {
    std::vector<os::Descriptor> kept = {residence.listener, residence.log, residence.lock};
    for (const std::optional<BoundPort>& port : residence.state.devices) {
      if (port) kept.push_back(port->serial.descriptor);  // the bound devices stay open
    }
    os::close_other_descriptors(kept);
    serve_and_release(endpoint, residence, false);
    os::exit_process(common::kStatusDone);
  }
  os::close(residence.listener);
  if (residence.log.valid()) os::close(residence.log);
  os::close(residence.lock);  // the copy in the background holds the lock on
  if (!ask_status(endpoint)) {
    return fail("the stand-in did not start answering at " + endpoint.socket_path);
  }
  say(os::kStandardOutput, resident_at(endpoint));
  return common::kStatusDone;
}

}  // namespace

int start_resident(const StartOptions& options, const driver_protocol::Endpoint& endpoint) {
  if (options.identification.size() > driver_protocol::kLongestIdentification) {
    return fail("the identification text (--id) is " +
                std::to_string(options.identification.size()) +
                " characters long; LL_Setup reads at most " +
                std::to_string(driver_protocol::kLongestIdentification));
  }
  if (os::kBackgroundIsACopy && !options.foreground) return start_copy(options, endpoint);
  Residence residence;
  if (const std::string problem = claim_endpoint(endpoint, residence); !problem.empty()) {
    return fail(problem, problem == kAlreadyResident ? common::kStatusAlreadyResident
                                                     : common::kStatusStoppedEarly);
  }
  // A log write must neither end the stand-in nor let a file-size limit kill it: it fails,
  // and status shows it.
  os::ignore_broken_pipe();
  os::ignore_file_size_signal();
  residence.state =
      make_driver_state(options.identification, options.refuse_remove, options.fill_information);
  if (const std::string problem = open_log(options, residence); !problem.empty()) {
    return fail(problem);
  }
  if (const std::string problem = bind_ports(options.devices, residence.state.devices);
      !problem.empty()) {
    return fail(problem);
  }
  if (const std::string problem = start_listening(endpoint, residence); !problem.empty()) {
    return fail(problem);
  }
  return options.foreground ? serve_in_foreground(endpoint, residence)
                            : serve_in_background(endpoint, residence);
}

int show_status(const driver_protocol::Endpoint& endpoint) {
  const std::optional<StatusRecord> record = ask_status(endpoint);
  if (!record) return fail(none_resident(endpoint));
  const std::string text = resident_at(endpoint) + "\n" +
                           status_text(decode_status(*record), decode_log_lines_lost(*record)) +
                           device_lines(endpoint);
  if (os::write_all(os::kStandardOutput, text).error != 0) return fail("cannot write the status");
  return common::kStatusDone;
}

int stop_resident(const driver_protocol::Endpoint& endpoint) {
  driver_protocol::Client resident(endpoint);
  driver_protocol::wire::Frame stop;
  stop.kind = driver_protocol::wire::Kind::kStop;
  if (!resident.exchange(stop)) return fail(none_resident(endpoint));
  return common::kStatusDone;
}

}  // namespace larkline
