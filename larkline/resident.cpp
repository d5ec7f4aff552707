#include "larkline/resident.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_status.h"
#include "driver_protocol/client.h"
#include "driver_protocol/driver_call.h"
#include "driver_protocol/wire.h"
#include "larkline/device_status.h"
#include "larkline/problem.h"
#include "larkline/server.h"
#include "larkline/status_record.h"
#include "os/background.h"
#include "os/descriptor.h"
#include "os/instance_lock.h"
#include "os/local_endpoint.h"
#include "os/path_check.h"
#include "os/private_place.h"
#include "os/process.h"
#include "os/signals.h"

namespace larkline {
namespace {

// A script that loads the driver may run twice: finding one resident is no failure of it.
Problem already_resident() {
  return {"a stand-in driver is already resident", common::kStatusAlreadyResident};
}

// How often a start looks again at a stand-in that holds the claim without answering.
constexpr int kClaimRetryMs = 10;

// What the copy in the background reports once it serves; anything else is why it could not.
constexpr std::string_view kReadyMark = "serving\n";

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

// A start that cannot put its copy in the background; error is the system's number for why.
Problem no_background(int error) {
  return {"cannot go into the background: " + std::string(os::reason_for(error))};
}

Problem none_resident(const driver_protocol::Endpoint& endpoint) {
  return {"no stand-in driver is resident at " + endpoint.socket_path};
}

// The line that says larkline is resident, and where.
std::string resident_line(const driver_protocol::Endpoint& endpoint) {
  return message_line("resident at " + endpoint.socket_path);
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

// What the copy in the background reported, up to the end of its report.
std::string read_report(const os::Started& started) {
  std::string said;
  char chunk[512];
  for (;;) {
    const os::Transfer got = os::read_some(started.report, chunk, sizeof chunk);
    if (got.error != 0 || got.bytes == 0) break;
    said.append(chunk, got.bytes);
  }
  os::end_report(started);
  return said;
}

// The command line that starts a stand-in like this one, as the copy that goes on in the
// background.
std::vector<std::string> copy_arguments(const StartOptions& options) {
  std::vector<std::string> arguments = {"--id", options.identification};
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

// Passes on what the copy in the background reported: its resident line once it serves
// (true), else why it could not.
bool pass_on_report(const std::string& said, const driver_protocol::Endpoint& endpoint) {
  if (said == kReadyMark) {
    os::write_all(os::kStandardOutput, resident_line(endpoint));
    return true;
  }
  if (said.empty()) {
    report({"the stand-in ended as it started"});
  } else {
    os::write_all(os::kStandardError, said);  // the copy's own report, as it wrote it
  }
  return false;
}

// Where this process cannot go on in the background itself, a copy of it runs there from its
// start (serve_in_background is its own there), and this process passes on what the copy
// reports: its resident line once it serves, or its failure and exit status.
int start_copy(const StartOptions& options, const driver_protocol::Endpoint& endpoint) {
  const os::BackgroundCopy copy = os::start_copy_in_background(copy_arguments(options));
  if (copy.error != 0) return report(no_background(copy.error));
  if (pass_on_report(read_report({.in_background = false, .report = copy.report}), endpoint)) {
    os::close(copy.process);
    return common::kStatusDone;
  }
  const int status = os::exit_status_of(copy.process);
  return status != common::kStatusDone ? status : common::kStatusStoppedEarly;
}

// Whoever holds the lock on the endpoint directory is the one resident stand-in: only it
// listens at the socket and only it removes the socket, so two started together cannot both
// stay. One that holds it and answers is resident; one that holds it and does not answer is
// starting or unloading, and is waited for within the reply limit.
std::optional<Problem> take_claim(const driver_protocol::Endpoint& endpoint, Residence& residence) {
  const std::string& directory = endpoint.directory;
  const os::Deadline deadline = std::chrono::steady_clock::now() +
                                std::chrono::milliseconds(driver_protocol::wire::kReplyTimeoutMs);
  for (;;) {
    const os::Opened locked = os::take_lock(directory.c_str());
    if (locked.error == 0) {
      residence.claim = locked.descriptor;
      return std::nullopt;
    }
    if (locked.error != os::kNotReady) return Problem{"cannot lock " + directory};
    if (ask_status(endpoint)) return already_resident();
    if (std::chrono::steady_clock::now() >= deadline) {
      return Problem{directory + " is held by a stand-in that does not answer; not starting"};
    }
    os::wait_for({}, kClaimRetryMs);
  }
}

// Makes the endpoint directory this user's alone and takes the claim on it, clearing away a
// socket a killed stand-in left. None when the endpoint is this process's to listen at.
std::optional<Problem> claim_endpoint(const driver_protocol::Endpoint& endpoint,
                                      Residence& residence) {
  const std::string& directory = endpoint.directory;
  const std::string& path = endpoint.socket_path;
  if (os::make_private_directory(directory.c_str()).error != 0) {
    return Problem{"cannot create " + directory};
  }
  if (!os::is_private_directory(directory.c_str())) {
    return Problem{directory +
                   " is not a directory of this user's alone (mode 0700); not starting (if it is "
                   "yours, chmod 700 it)"};
  }
  if (std::optional<Problem> problem = take_claim(endpoint, residence)) return problem;
  if (os::is_socket_file(path.c_str())) {
    const os::Opened probe = os::connect_local(path.c_str());
    if (probe.error == 0) {
      os::close(probe.descriptor);
      return Problem{path + " is held by a process that does not answer; not starting"};
    }
    os::remove_file(path.c_str());  // left by a stand-in that was killed
  }
  return std::nullopt;
}

std::optional<Problem> open_log(const StartOptions& options, Residence& residence) {
  if (!options.log_path) return std::nullopt;
  if (const std::string refused = os::reason_for(os::check_path(options.log_path->c_str()));
      !refused.empty()) {
    return Problem{"cannot open the log " + *options.log_path + ": " + refused};
  }
  const os::Opened opened = os::open_append_without_waiting(options.log_path->c_str());
  if (opened.error == os::kDriveNotReady) {
    return Problem{"cannot open the log " + *options.log_path +
                   ": nothing reads it (a FIFO without a reader) or no device is behind it"};
  }
  if (opened.error != 0) {
    return Problem{"cannot open the log " + *options.log_path + ": " +
                   std::string(os::reason_for(opened.error))};
  }
  residence.log.file = opened.descriptor;
  return std::nullopt;
}

std::optional<Problem> start_listening(const driver_protocol::Endpoint& endpoint,
                                       Residence& residence) {
  // A stand-in that has just unloaded may still be handing its last answer over.
  const os::Deadline deadline = std::chrono::steady_clock::now() +
                                std::chrono::milliseconds(driver_protocol::wire::kReplyTimeoutMs);
  const os::Opened listening = os::listen_local(endpoint.socket_path.c_str(), deadline);
  if (listening.error != 0) return Problem{"cannot listen at " + endpoint.socket_path};
  residence.listener = listening.descriptor;
  residence.socket_path = endpoint.socket_path;
  return std::nullopt;
}

// Serves until unloaded (the devices, the endpoint and the claim are given up by then), and
// says why when no one asked it to.
void serve_and_say_why(Residence& residence, bool foreground) {
  const std::optional<std::string> why_unloaded = serve(residence);
  if (!why_unloaded) return;
  const std::string line = message_line("unloaded: " + *why_unloaded);
  if (residence.log.file.valid()) os::write_without_waiting(residence.log.file, line);
  if (foreground) os::write_if_ready(os::kStandardError, line);
}

int serve_in_foreground(const driver_protocol::Endpoint& endpoint, Residence& residence) {
  if (const std::optional<Problem> problem = make_ready_to_serve(residence)) {
    give_up(residence);
    return report(*problem);
  }
  // Before the line that says it is resident: a SIGTERM sent on seeing that line must
  // unload it, not kill it with its socket left behind. From here on nothing it writes to its
  // own streams may hold it up, or the signals would wait with it.
  os::catch_termination();
  os::write_if_ready(os::kStandardOutput, resident_line(endpoint));
  // What goes to the log goes to standard error too, for a service manager's journal.
  residence.log.echo = os::kStandardError;
  serve_and_say_why(residence, true);
  return common::kStatusDone;
}

// The process splits: the copy in the background serves, with nothing of its starter's but
// what the residence holds, and reports on a channel of its own once it does; this one
// passes the report on.
int serve_in_background(const driver_protocol::Endpoint& endpoint, Residence& residence) {
  const os::Started started = os::start_background();
  if (started.in_background) {
    std::vector<os::Descriptor> kept = {residence.listener, residence.log.file, residence.claim};
    for (const std::optional<BoundPort>& port : residence.state.devices) {
      if (port) kept.push_back(port->serial.descriptor);  // the bound devices stay open
    }
    os::close_other_descriptors(kept);
    std::optional<Problem> problem;
    if (started.error != 0) problem = no_background(started.error);
    if (!problem) problem = make_ready_to_serve(residence);
    if (problem) {
      // Given up before the report, so that the starter returns to a place free again.
      give_up(residence);
      os::exit_process(report(*problem, started.report));
    }
    // Before the starter is told, as in the foreground: it prints the line a SIGTERM may follow.
    os::catch_termination();
    os::write_all(started.report, std::string(kReadyMark));
    os::end_report(started);
    serve_and_say_why(residence, false);
    os::exit_process(common::kStatusDone);
  }
  if (started.error != 0) return report(no_background(started.error));
  // The copy holds all of it now; this one's copies go, and the claim with the copy's.
  os::close(residence.listener);
  if (residence.log.file.valid()) os::close(residence.log.file);
  os::close(residence.claim);
  return pass_on_report(read_report(started), endpoint) ? common::kStatusDone
                                                        : common::kStatusStoppedEarly;
}

}  // namespace

int start_resident(const StartOptions& options, const driver_protocol::Endpoint& endpoint) {
  if (options.identification.size() > driver_protocol::kLongestIdentification) {
    return report({"the identification text (--id) is " +
                   std::to_string(options.identification.size()) +
                   " characters long; LL_Setup reads at most " +
                   std::to_string(driver_protocol::kLongestIdentification)});
  }
  if (os::kBackgroundIsACopy && !options.foreground && !os::is_background_copy()) {
    return start_copy(options, endpoint);
  }
  Residence residence;
  if (const std::optional<Problem> problem = claim_endpoint(endpoint, residence)) {
    give_up(residence);
    return report(*problem);
  }
  // A log write must neither end the stand-in nor let a file-size limit kill it: it fails,
  // and status shows it.
  os::ignore_broken_pipe();
  os::ignore_file_size_signal();
  residence.state =
      make_driver_state(options.identification, options.refuse_remove, options.fill_information);
  std::optional<Problem> problem = open_log(options, residence);
  if (!problem) problem = bind_ports(options.devices, residence.state.devices);
  if (!problem) problem = start_listening(endpoint, residence);
  if (problem) {
    // Nothing is left behind: the devices as found, no socket, the place free.
    give_up(residence);
    return report(*problem);
  }
  return options.foreground ? serve_in_foreground(endpoint, residence)
                            : serve_in_background(endpoint, residence);
}

int show_status(const driver_protocol::Endpoint& endpoint) {
  const std::optional<StatusRecord> record = ask_status(endpoint);
  if (!record) return report(none_resident(endpoint));
  const std::string text = resident_line(endpoint) +
                           status_text(decode_status(*record), decode_log_lines_lost(*record)) +
                           device_lines(endpoint);
  if (os::write_all(os::kStandardOutput, text).error != 0) {
    return report({"cannot write the status"});
  }
  return common::kStatusDone;
}

int stop_resident(const driver_protocol::Endpoint& endpoint) {
  driver_protocol::Client resident(endpoint);
  driver_protocol::wire::Frame stop;
  stop.kind = driver_protocol::wire::Kind::kStop;
  if (!resident.exchange(stop)) return report(none_resident(endpoint));
  return common::kStatusDone;
}

}  // namespace larkline
