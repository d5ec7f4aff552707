#include "larkline/server.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "os/descriptor.h"
#include "os/instance_lock.h"
#include "os/local_endpoint.h"
#include "os/private_place.h"
#include "os/signals.h"

namespace larkline {
namespace {

using driver_protocol::Clock;
using driver_protocol::Now;

constexpr int kLastAnswerMs = 1000;   // for the answer to the request that unloads
constexpr int kQuietWaitMs = 60'000;  // with no connection there is no deadline to keep
constexpr int kListenPauseMs = 100;   // when not even a shed connection can be taken
// At the open-files limit a connection silent this long makes room for a newcomer; one
// that spoke more lately is not cut off in the middle of its run.
constexpr int kShedAfterMs = 250;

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
  Residence& residence;
  Now now;
  std::vector<Connection> connections;
  // Until then the listener is left alone: nothing could be accepted. A connection that ends
  // ends the pause.
  Clock::time_point listen_paused_until{};
  Clock::time_point place_check_due{};
  bool out_of_reach = false;  // the socket is no longer to be found at its path
};

void hang_up(Connection& connection) {
  if (connection.socket.valid()) os::close(connection.socket);
  connection.socket = os::Descriptor();
}

// The devices as found, the socket gone and the claim given up: the next stand-in may start.
void give_up_residence(Residence& residence, bool out_of_reach) {
  release_ports(residence.state.devices);
  if (residence.listener.valid()) {
    os::close(residence.listener);
    residence.listener = os::Descriptor();
    // What is at the path now may be another stand-in's socket: only this one's goes.
    if (!out_of_reach && (!residence.place || residence.place->still_there())) {
      os::remove_file(residence.socket_path.c_str());
    }
  }
  if (residence.claim.valid()) {
    os::release_lock(residence.claim);
    residence.claim = os::Descriptor();
  }
}

// Looks whether the socket is still to be found at its path when the place watch has news,
// or when a look is due.
void check_place(Server& server, bool news) {
  const Clock::time_point now = server.now();
  if (!news && now < server.place_check_due) return;
  os::PlaceWatch& place = *server.residence.place;
  server.place_check_due = now + std::chrono::milliseconds(place.check_within_ms());
  if (!place.still_there()) server.out_of_reach = true;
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
  // An asker that gave up waiting (LL_Setup's reply limit passed while the driver was held
  // up) has already told its user the request failed: carried out now, it would make that
  // untrue.
  if (os::peer_closed(connection.socket)) return hang_up(connection);
  Residence& residence = server.residence;
  connection.out =
      driver_protocol::wire::encode(reply_to(residence.state, *request, residence.log));
  connection.sent = 0;
  connection.replying = true;
  if (residence.state.unload) {
    // Before the answer goes out: whoever asked finds the devices as found and the place free.
    give_up_residence(residence, server.out_of_reach);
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

std::vector<Connection>::iterator idlest(Server& server) {
  return std::min_element(
      server.connections.begin(), server.connections.end(),
      [](const Connection& a, const Connection& b) { return a.last_activity < b.last_activity; });
}

void drop(Server& server, std::vector<Connection>::iterator connection) {
  hang_up(*connection);
  server.connections.erase(connection);
}

// At the open-files limit a newcomer is waiting that cannot be taken, and the listening
// socket stays ready: left there, it would turn the loop into a spin. With no connection to
// wait for, the newcomer is taken on the spare descriptor and hung up at once; failing that,
// listening pauses for a moment.
void shed_newcomer(Server& server) {
  Residence& residence = server.residence;
  if (residence.spare.valid()) {
    os::close(residence.spare);
    const os::Opened shed = os::accept_local(residence.listener);
    if (shed.error == 0) os::close(shed.descriptor);
    const os::Opened spare = os::open_spare_descriptor();
    residence.spare = spare.error == 0 ? spare.descriptor : os::Descriptor();
    if (residence.spare.valid() && (shed.error == 0 || shed.error == os::kNotReady)) return;
  }
  server.listen_paused_until = server.now() + std::chrono::milliseconds(kListenPauseMs);
}

// A connection silent for kShedAfterMs makes room, as at kMaxConnections; with every one
// busy the newcomer waits until one ends or falls silent, and the listener is left alone
// until then. True when the next accept may succeed.
bool make_room(Server& server) {
  if (server.connections.empty()) {
    shed_newcomer(server);
    return false;
  }
  const auto quietest = idlest(server);
  const Clock::time_point shed_from =
      quietest->last_activity + std::chrono::milliseconds(kShedAfterMs);
  if (server.now() >= shed_from) {
    drop(server, quietest);
    return true;
  }
  server.listen_paused_until = shed_from;
  return false;
}

void accept_waiting(Server& server) {
  bool took_one = false;
  for (;;) {
    const os::Opened accepted = os::accept_local(server.residence.listener);
    if (accepted.error == os::kTooManyOpenFiles) {
      // The system says so before it looks for a newcomer: only the one the wait told of is
      // known to be there, and it may be the one just taken.
      if (!took_one && make_room(server)) continue;
      return;
    }
    if (accepted.error != 0) return;
    took_one = true;
    Connection connection{.socket = accepted.descriptor, .last_activity = server.now()};
    // Another user's process gets neither an answer nor a say in the settings.
    if (!os::peer_is_me(connection.socket)) {
      hang_up(connection);
      continue;
    }
    if (server.connections.size() >= kMaxConnections) drop(server, idlest(server));
    server.connections.push_back(connection);
  }
}

bool listening(const Server& server) {
  return server.now() >= server.listen_paused_until;
}

// Until the first of: the longest idle connection reaching the idle limit, the end of a
// pause in listening, the place's next look.
int milliseconds_to_next_idle_check(const Server& server) {
  const Clock::time_point now = server.now();
  Clock::time_point next = now + std::chrono::milliseconds(std::min(
                                     kQuietWaitMs, server.residence.place->check_within_ms()));
  for (const Connection& c : server.connections) {
    next = std::min(next, c.last_activity + std::chrono::milliseconds(kIdleTimeoutMs));
  }
  if (!listening(server)) next = std::min(next, server.listen_paused_until);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
  return static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, kQuietWaitMs));
}

void drop_idle_and_closed(Server& server) {
  const Clock::time_point now = server.now();
  for (Connection& c : server.connections) {
    if (now - c.last_activity >= std::chrono::milliseconds(kIdleTimeoutMs)) hang_up(c);
  }
  const std::size_t ended =
      std::erase_if(server.connections, [](const Connection& c) { return !c.socket.valid(); });
  if (ended != 0) server.listen_paused_until = {};
}

bool unloading(const Server& server) {
  return server.residence.state.unload || server.out_of_reach || os::termination_requested();
}

}  // namespace

void give_up(Residence& residence) {
  give_up_residence(residence, false);
}

std::optional<Problem> make_ready_to_serve(Residence& residence) {
  if (!residence.place) residence.place = std::make_unique<os::PlaceWatch>(residence.socket_path);
  if (!residence.spare.valid()) {
    const os::Opened spare = os::open_spare_descriptor();
    if (spare.error != 0) {
      return Problem{"too many open files: the open-files limit leaves no room"};
    }
    residence.spare = spare.descriptor;
  }
  // A stand-in that could take no client would only look resident.
  const os::Opened client = os::open_spare_descriptor();
  if (client.error != 0) {
    return Problem{"too many open files: the open-files limit leaves no room for a client"};
  }
  os::close(client.descriptor);
  return std::nullopt;
}

std::optional<std::string> serve(Residence& residence, Now now) {
  os::catch_termination();
  Server server{.residence = residence, .now = now, .connections = {}};
  os::PlaceWatch& place = *residence.place;
  server.place_check_due = now() + std::chrono::milliseconds(place.check_within_ms());
  while (!unloading(server)) {
    std::vector<os::Watch> watches;
    watches.push_back({.descriptor = residence.listener, .want_read = listening(server)});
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
    if (!unloading(server) && listening(server) && watches.front().readable) {
      accept_waiting(server);
    }
    drop_idle_and_closed(server);
  }
  give_up_residence(residence, server.out_of_reach);
  for (Connection& c : server.connections) hang_up(c);
  if (residence.spare.valid()) os::close(residence.spare);
  residence.spare = os::Descriptor();
  if (!server.out_of_reach) return std::nullopt;
  return residence.socket_path + " no longer leads here (removed, replaced or its directory gone)";
}

}  // namespace larkline
