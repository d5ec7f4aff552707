// The client end of the endpoint socket (driver_protocol/wire.h): LL_Setup's driver calls and
// larkline's own status, stop and "already resident" questions go through it.
//
// Connects at the first exchange and only then; every later exchange reuses the connection.
// A missing endpoint, an endpoint directory that is not this user's alone, a peer of another
// user, a refused or closed connection, a garbled reply, one of another kind, or none within
// the reply limit all read as no answer, and the connection is not tried again.
#pragma once

#include <chrono>
#include <optional>

#include "os/local_endpoint.h"
#include "os/os.h"
#include "driver_protocol/clock.h"
#include "driver_protocol/endpoint.h"
#include "driver_protocol/wire.h"

namespace driver_protocol {

class Client {
 public:
  explicit Client(Endpoint endpoint, Now now = kSteadyClock)
      : endpoint_(std::move(endpoint)), now_(now) {}
  // Over a connection made elsewhere (a socketpair in a test or fuzz target), which it then
  // owns; the endpoint checks are the maker's.
  explicit Client(os::Descriptor connected, Now now = kSteadyClock)
      : now_(now), connection_(connected), tried_(true) {}
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One frame out and its answer back, of the same kind; none when the driver is gone.
  std::optional<wire::Frame> exchange(const wire::Frame& frame);

 private:
  bool connect_once(os::Deadline deadline);
  void drop();

  Endpoint endpoint_;
  Now now_;
  os::Descriptor connection_;
  bool tried_ = false;
};

}  // namespace driver_protocol
