// DriverTransport over the larkline endpoint socket, through the protocol's client: with no
// answer, a call's reply has AX = FFFFh and a memory read gives nothing.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "driver_protocol/client.h"
#include "driver_setup/driver_transport.h"

namespace driver_setup {

class SocketTransport final : public DriverTransport {
 public:
  explicit SocketTransport(driver_protocol::Endpoint endpoint,
                           driver_protocol::Now now = &std::chrono::steady_clock::now)
      : client_(std::move(endpoint), now) {}
  // Over a connection made elsewhere (a socketpair in the fuzz target), which it then owns.
  explicit SocketTransport(os::Descriptor connected,
                           driver_protocol::Now now = &std::chrono::steady_clock::now)
      : client_(connected, now) {}

  Registers call(const Registers& request, std::span<std::uint8_t> buffer) override;
  std::string read_driver_memory(FarPointer where, std::size_t max_bytes) override;

 private:
  driver_protocol::Client client_;
};

}  // namespace driver_setup
