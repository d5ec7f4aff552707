// DriverTransport over the larkline endpoint socket (driver_setup/wire.h).
//
// Connects at the first call and only then; every later call reuses the connection. A
// missing endpoint, an endpoint directory that is not this user's alone, a peer of another
// user, a refused or closed connection, a garbled reply, one of another kind, or none within
// the reply limit all read as "no driver" (AX = FFFFh, no memory), and the connection is not
// tried again.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "common/os.h"
#include "driver_protocol/endpoint.h"
#include "driver_setup/driver_request.h"
#include "driver_setup/wire.h"

namespace driver_setup {

// Where the reply limit is counted from; a test may hand in a clock of its own.
using Now = std::chrono::steady_clock::time_point (*)();

class SocketTransport final : public DriverTransport {
 public:
  explicit SocketTransport(driver_protocol::Endpoint endpoint,
                           Now now = &std::chrono::steady_clock::now)
      : endpoint_(std::move(endpoint)), now_(now) {}
  // Over a connection made elsewhere (a socketpair in the fuzz target), which it then owns;
  // the endpoint checks are the maker's.
  explicit SocketTransport(os::Descriptor connected, Now now = &std::chrono::steady_clock::now)
      : now_(now), connection_(connected), tried_(true) {}
  ~SocketTransport() override;
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  Reply call(const DriverRequest& request, std::span<std::uint8_t> buffer) override;
  std::string read_driver_memory(FarPointer where, std::size_t max_bytes) override;

  // One frame out and its answer back, of the same kind; none when the driver is gone.
  std::optional<wire::Frame> exchange(const wire::Frame& frame);

 private:
  bool connect_once();
  void drop();

  driver_protocol::Endpoint endpoint_;
  Now now_;
  os::Descriptor connection_;
  bool tried_ = false;
};

}  // namespace driver_setup
