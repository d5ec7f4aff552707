#include "larkline/server.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "common/hex.h"
#include "larkline/status_record.h"
#include "os/descriptor.h"
#include "os/instance_lock.h"
#include "os/local_endpoint.h"
#include "os/place_watch.h"
#include "os/private_place.h"
#include "os/signals.h"

namespace larkline {
namespace {

using driver_protocol::Clock;
using driver_protocol::Now;

constexpr int kLastAnswerMs = 1000;   // for the answer to the request that unloads
constexpr int kQuietWaitMs = 60'000;  // with no connection there is no deadline to keep
constexpr int kListenPauseMs = 100;   // when not even a shed connection can be taken

struct Connection {
  os::Descriptor socket;
  driver_protocol::wire::FrameBytes in{};
  std::size_t have = 0;
  driver_protocol::wire::FrameBytes out{};
  std::size_t sent = 0;
  bool replying = false;
  Clock::time_point last_activity;
};

struct Server {
  os::Descriptor listener;
  std::string socket_path;
  RequestLog log;
  DriverState& state;
  Now now;
  os::PlaceWatch& place;
  std::vector<Connection> connections;
  os::Descriptor spare;  // given up for a moment to shed a connection when no descriptor is left
  Clock::time_point listen_paused_until{};
  Clock::time_point place_check_due{};
  bool out_of_reach = false;  // the socket is no longer to be found at socket_path
};

void hang_up(Connection& connection) {
  if (connection.socket.valid()) os::close(connection.socket);
  connection.socket = os::Descriptor();
}

void remove_endpoint(Server& server) {
  if (!server.listener.valid()) return;
  os::close(server.listener);
  server.listener = os::Descriptor();
  // What is at the path now may be another stand-in's socket: only this one's goes.
  if (!server.out_of_reach && server.place.still_there()) {
    os::remove_file(server.socket_path.c_str());
  }
}

// Looks whether the socket is still to be found at its path when the place watch has news,
// or when a look is due.
void check_place(Server& server, bool news) {
  const Clock::time_point now = server.now();
  if (!news && now < server.place_check_due) return;
  server.place_check_due = now + std::chrono::milliseconds(server.place.check_within_ms());
  if (!server.place.still_there()) server.out_of_reach = true;
}

void send_pending(const Server& server, Connection& connection) {
  // Timed from before the send: once the client has its answer, the clock may already say
  // later than this.
  const Clock::time_point now = server.now();
  const os::Transfer put =
      os::send_some(connection.socket, std::span(connection.out).subspan(connection.sent));
  if (put.error == os::kNotReady) return;
  if (put.error != 0) return hang_up(connection);
  connection.sent += put.bytes;
  connection.last_activity = now;
  if (connection.sent == connection.out.size()) connection.replying = false;
}

void answer_frame(Server& server, Connection& connection) {
  connection.have = 0;
  const std::optional<driver_protocol::wire::Frame> request =
      driver_protocol::wire::decode(connection.in);
  if (!request) return hang_up(connection);  // not our protocol: nothing to answer
  connection.out = driver_protocol::wire::encode(reply_to(server.state, *request, server.log));
  connection.sent = 0;
  connection.replying = true;
  if (server.state.unload) {
    remove_endpoint(server);
    // The layer waits by the system's clock, whatever clock times the connections.
    const os::Deadline deadline = Clock::now() + std::chrono::milliseconds(kLastAnswerMs);
    os::send_before(connection.socket, connection.out, deadline);
    return hang_up(connection);
  }
  send_pending(server, connection);
}

void receive_pending(Server& server, Connection& connection) {
  const os::Transfer got =
      os::receive_some(connection.socket, std::span(connection.in).subspan(connection.have));
  if (got.error == os::kNotReady) return;
  if (got.error != 0 || got.bytes == 0) return hang_up(connection);
  connection.have += got.bytes;
  connection.last_activity = server.now();
  if (connection.have == connection.in.size()) answer_frame(server, connection);
}

void drop_idlest(Server& server) {
  auto idlest = std::min_element(
      server.connections.begin(), server.connections.end(),
      [](const Connection& a, const Connection& b) { return a.last_activity < b.last_activity; });
  hang_up(*idlest);
  server.connections.erase(idlest);
}

// At the open-files limit a waiting connection cannot be taken, and the listening socket
// stays ready: left there, it would turn the loop into a spin. Room is made as at
// kMaxConnections, by dropping the longest idle; with none to drop, the newcomer is taken on
// the spare descriptor and hung up at once; failing that, listening pauses for a moment.
// True when the next accept may succeed.
bool make_room_for_accept(Server& server) {
  if (!server.connections.empty()) {
    drop_idlest(server);
    return true;
  }
  if (server.spare.valid()) {
    os::close(server.spare);
    const os::Opened shed = os::accept_local(server.listener);
    if (shed.error == 0) os::close(shed.descriptor);
    const os::Opened spare = os::open_spare_descriptor();
    server.spare = spare.error == 0 ? spare.descriptor : os::Descriptor();
    if (shed.error == 0 || shed.error == os::kNotReady) return true;
  }
  server.listen_paused_until = server.now() + std::chrono::milliseconds(kListenPauseMs);
  return false;
}

void accept_waiting(Server& server) {
  for (;;) {
    const os::Opened accepted = os::accept_local(server.listener);
    if (accepted.error == os::kTooManyOpenFiles) {
      if (make_room_for_accept(server)) continue;
      return;
    }
    if (accepted.error != 0) return;
    Connection connection{.socket = accepted.descriptor, .last_activity = server.now()};
    // Another user's process gets neither an answer nor a say in the settings.
    if (!os::peer_is_me(connection.socket)) {
      hang_up(connection);
      continue;
    }
    if (server.connections.size() >= kMaxConnections) drop_idlest(server);
    server.connections.push_back(connection);
  }
}

bool listening(const Server& server) {
  return server.now() >= server.listen_paused_until;
}

int milliseconds_to_next_idle_check(const Server& server) {
  if (!listening(server)) return kListenPauseMs;
  if (server.connections.empty()) return std::min(kQuietWaitMs, server.place.check_within_ms());
  Clock::time_point first = server.connections.front().last_activity;
  for (const Connection& c : server.connections) first = std::min(first, c.last_activity);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      first + std::chrono::milliseconds(kIdleTimeoutMs) - server.now());
  return static_cast<int>(std::clamp<std::int64_t>(
      left.count() + 1, 0, std::min(kIdleTimeoutMs, server.place.check_within_ms())));
}

void drop_idle_and_closed(Server& server) {
  const Clock::time_point now = server.now();
  for (Connection& c : server.connections) {
    if (now - c.last_activity >= std::chrono::milliseconds(kIdleTimeoutMs)) hang_up(c);
  }
  std::erase_if(server.connections, [](const Connection& c) { return !c.socket.valid(); });
}

bool unloading(const Server& server) {
  return server.state.unload || server.out_of_reach || os::termination_requested();
}

}  // namespace

std::string request_log_line(const Registers& request) {
  std::string line;
  const std::pair<const char*, std::uint16_t> fields[] = {
      {"AX=", request.ax}, {" BX=", request.bx}, {" CX=", request.cx}, {" DX=", request.dx}};
  for (const auto& [name, value] : fields) {
    line += name;
    common::append_hex4(line, value);
  }
  return line;
}

driver_protocol::wire::Frame reply_to(DriverState& state,
                                      const driver_protocol::wire::Frame& request,
                                      os::Descriptor log) {
  return reply_to(state, request, RequestLog{.file = log, .echo = os::Descriptor()});
}

driver_protocol::wire::Frame reply_to(DriverState& state,
                                      const driver_protocol::wire::Frame& request,
                                      const RequestLog& log) {
  driver_protocol::wire::Frame reply;
  reply.kind = request.kind;
  switch (request.kind) {
    case driver_protocol::wire::Kind::kCall: {
      const Registers& registers = request.registers;
      // The log never holds the driver up: a reader that is slow or gone, or a full disk,
      // costs the line, which status then counts.
      if (log.file.valid()) {
        const std::string line = request_log_line(registers) + "\n";
        if (os::write_without_waiting(log.file, line).error != 0) ++state.log_lines_lost;
        if (log.echo.valid()) os::write_all(log.echo, line);
      }
      reply.length = request.length;
      reply.data = request.data;
      const std::span<std::uint8_t> buffer(reply.data.data(), reply.length);
      reply.registers = answer(state, registers, buffer);
      break;
    }
    case driver_protocol::wire::Kind::kReadMemory: {
      const std::string bytes = read_memory(state, request.where, request.length);
      reply.length = static_cast<std::uint16_t>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), reply.data.begin());
      break;
    }
    case driver_protocol::wire::Kind::kStatus: {
      const StatusRecord record = encode_status(state.settings, state.log_lines_lost);
      reply.length = static_cast<std::uint16_t>(record.size());
      std::copy(record.begin(), record.end(), reply.data.begin());
      break;
    }
    case driver_protocol::wire::Kind::kDeviceStatus: {
      const std::optional<DeviceStatus> device = device_status(state.devices, request.registers.dx);
      if (device)
        reply.length = static_cast<std::uint16_t>(encode_device_status(*device, reply.data));
      break;
    }
    case driver_protocol::wire::Kind::kStop:
      state.unload = true;
      break;
  }
  // The devices are as found again before the answer that unloads goes out.
  if (state.unload) release_ports(state.devices);
  return reply;
}

std::string serve(os::Descriptor listener, const std::string& socket_path, os::Descriptor log,
                  DriverState& state, Now now) {
  return serve(listener, socket_path, RequestLog{.file = log, .echo = os::Descriptor()}, state,
               now);
}

std::string serve(os::Descriptor listener, const std::string& socket_path, const RequestLog& log,
                  DriverState& state, Now now) {
  os::catch_termination();
  os::PlaceWatch place(socket_path);
  Server server{.listener = listener,
                .socket_path = socket_path,
                .log = log,
                .state = state,
                .now = now,
                .place = place,
                .connections = {},
                .spare = os::Descriptor(),
                .listen_paused_until = {},
                .place_check_due = {},
                .out_of_reach = false};
  server.place_check_due = now() + std::chrono::milliseconds(place.check_within_ms());
  const os::Opened spare = os::open_spare_descriptor();
  if (spare.error == 0) server.spare = spare.descriptor;
  while (!unloading(server)) {
    std::vector<os::Watch> watches;
    watches.push_back({.descriptor = server.listener, .want_read = listening(server)});
    for (const Connection& c : server.connections) {
      watches.push_back(
          {.descriptor = c.socket, .want_read = !c.replying, .want_write = c.replying});
    }
    const bool place_watched = place.descriptor().valid();
    if (place_watched) watches.push_back({.descriptor = place.descriptor(), .want_read = true});
    if (os::wait_for(watches, milliseconds_to_next_idle_check(server)).error != 0) break;
    check_place(server, place_watched && watches.back().readable);
    if (server.out_of_reach) break;
    for (std::size_t i = 0; i < server.connections.size() && !unloading(server); ++i) {
      Connection& c = server.connections[i];
      if (c.replying && watches[i + 1].writable)
        send_pending(server, c);
      else if (!c.replying && watches[i + 1].readable)
        receive_pending(server, c);
    }
    if (!unloading(server) && watches.front().readable) accept_waiting(server);
    drop_idle_and_closed(server);
  }
  remove_endpoint(server);
  for (Connection& c : server.connections) hang_up(c);
  if (server.spare.valid()) os::close(server.spare);
  if (!server.out_of_reach) return "";
  return socket_path + " no longer leads here (removed, replaced or its directory gone)";
}

}  // namespace larkline
