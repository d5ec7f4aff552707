// The resident loop: one thread, one poll over the listening socket and non-blocking
// connections, so no client (silent, slow, garbled or gone) holds up another.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "driver_protocol/clock.h"
#include "driver_protocol/wire.h"
#include "larkline/driver_state.h"
#include "larkline/problem.h"
#include "larkline/reply.h"
#include "os/os.h"
#include "os/place_watch.h"

namespace larkline {

inline constexpr int kIdleTimeoutMs = 5000;         // a connection with nothing to say is dropped
inline constexpr std::size_t kMaxConnections = 16;  // beyond, the longest idle one makes room

// What a resident stand-in holds for its life. serve() gives it all up as it unloads.
struct Residence {
  os::Descriptor claim;     // the lock on the endpoint directory: its holder is the one resident
  os::Descriptor listener;  // at socket_path
  std::string socket_path;
  std::unique_ptr<os::PlaceWatch> place;  // whether socket_path still leads to listener
  os::Descriptor spare;  // given up for a moment to shed a connection when no descriptor is left
  RequestLog log;
  DriverState state;
};

// Puts the devices back as found, removes the socket when it is still this one's and gives
// up the claim, in that order, as serve() does when it unloads; for a start that fails.
void give_up(Residence& residence);

// Takes what serving needs beside the listener (the place watch and the spare descriptor) and
// makes sure the open-files limit leaves room for a client after them: none when the
// residence can serve, else why not.
std::optional<Problem> make_ready_to_serve(Residence& residence);

// Serves on the residence's listener until an accepted remove, a stop, SIGTERM, SIGINT or
// SIGHUP, or until the socket can no longer be reached at its path (removed, replaced, its
// directory gone). A request's log line goes to log.file, when valid, and a copy to log.echo
// when that can take it at once. Unloading, it puts the devices back as found, removes the
// socket when it is still this one's and gives up the claim, in that order and before the
// answer to the request that unloads goes out, so that whoever asked finds the place free for
// the next stand-in. A frame whose asker has gone before it was answered is not carried out.
// Idle connections and pauses are timed by now. Returns why it stopped serving when no one
// asked it to; none for a request or a signal.
std::optional<std::string> serve(Residence& residence,
                                 driver_protocol::Now now = driver_protocol::kSteadyClock);

}  // namespace larkline
