// The client end of the endpoint socket (driver_protocol/wire.h): LL_Setup's driver calls and
// larkline's own status, stop and "already resident" questions go through it.
//
// Connects at the first exchange; every later exchange reuses the connection. When the
// driver turns out to have closed it before reading the frame (it drops a connection left
// idle for its limit, as when LL_Setup's output stalls), the frame goes again once on a
// fresh connection. A missing endpoint, an endpoint directory that is not this user's alone,
// a peer of another user, a refused connection, one closed after the frame was read, a
// garbled reply, one of another kind, or none within the reply limit all read as no answer,
// and the connection is not tried again.
#pragma once

#include <chrono>
#include <optional>

#include "driver_protocol/clock.h"
#include "driver_protocol/endpoint.h"
#include "driver_protocol/wire.h"
#include "os/local_endpoint.h"
#include "os/os.h"

namespace driver_protocol {

class Client {
 public:
  explicit Client(Endpoint endpoint, Now now = kSteadyClock)
      : endpoint_(std::move(endpoint)), now_(now) {}
  // Over a connection made elsewhere (a socketpair in a test or fuzz target), which it then
  // owns; the endpoint checks are the maker's, and there is no fresh connection to make.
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
  // 0 once in holds the peer's frame, else the failure (os/errors.h).
  int send_and_receive(const wire::FrameBytes& out, wire::FrameBytes& in, os::Deadline deadline);

  Endpoint endpoint_;
  Now now_;
  os::Descriptor connection_;
  bool tried_ = false;
};

}  // namespace driver_protocol
