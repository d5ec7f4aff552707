// The resident loop: one thread, one poll over the listening socket and non-blocking
// connections, so no client (silent, slow, garbled or gone) holds up another.
#pragma once

#include <chrono>
#include <string>

#include "driver_protocol/clock.h"
#include "driver_protocol/wire.h"
#include "larkline/driver_state.h"
#include "os/os.h"

namespace larkline {

inline constexpr int kIdleTimeoutMs = 5000;         // a connection with nothing to say is dropped
inline constexpr std::size_t kMaxConnections = 16;  // beyond, the longest idle one makes room

// "AX=hhhh BX=hhhh CX=hhhh DX=hhhh", the request log's line without its newline.
std::string request_log_line(const Registers& request);

// The request log, and where its lines also go (standard error in the foreground, for the
// journal), each when valid.
struct RequestLog {
  os::Descriptor file;
  os::Descriptor echo;
};

// The answer to one frame of a client; sets state.unload for an accepted remove and for a
// stop.
driver_protocol::wire::Frame reply_to(DriverState& state,
                                      const driver_protocol::wire::Frame& request,
                                      os::Descriptor log);
driver_protocol::wire::Frame reply_to(DriverState& state,
                                      const driver_protocol::wire::Frame& request,
                                      const RequestLog& log);

// Serves on listener until an accepted remove, a stop, SIGTERM, SIGINT or SIGHUP, or until the
// socket can no longer be reached at socket_path (removed, replaced, its directory gone); the
// socket is removed, when it is still this one's, before the last answer goes out, so no
// client finds it after. log, when valid, gets one line per driver request. Idle connections
// and pauses are timed by now. Returns why it stopped serving when no one asked it to: "" for
// a request or a signal.
std::string serve(os::Descriptor listener, const std::string& socket_path, os::Descriptor log,
                  DriverState& state, driver_protocol::Now now = driver_protocol::kSteadyClock);
std::string serve(os::Descriptor listener, const std::string& socket_path, const RequestLog& log,
                  DriverState& state, driver_protocol::Now now = driver_protocol::kSteadyClock);

}  // namespace larkline
