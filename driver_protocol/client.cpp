#include "driver_protocol/client.h"

#include <chrono>

#include "os/local_endpoint.h"
#include "os/private_place.h"

namespace driver_protocol {

Client::~Client() {
  drop();
}

void Client::drop() {
  if (connection_.valid()) os::close(connection_);
  connection_ = os::Descriptor();
}

bool Client::connect_once(os::Deadline deadline) {
  if (tried_) return connection_.valid();
  tried_ = true;
  if (!os::is_private_directory(endpoint_.directory.c_str())) return false;
  const os::Opened connected = os::connect_local(endpoint_.socket_path.c_str(), deadline);
  if (connected.error != 0) return false;
  connection_ = connected.descriptor;
  // Whoever listens there must be this user: another cannot pose as the driver.
  if (!os::peer_is_me(connection_)) drop();
  return connection_.valid();
}

int Client::send_and_receive(const wire::FrameBytes& out, wire::FrameBytes& in,
                             os::Deadline deadline) {
  const int sent = os::send_before(connection_, out, deadline).error;
  if (sent != 0) return sent;
  return os::receive_before(connection_, in, deadline).error;
}

std::optional<wire::Frame> Client::exchange(const wire::Frame& frame) {
  // A driver busy with other clients is waited for, within the same limit.
  const os::Deadline deadline = now_() + std::chrono::milliseconds(wire::kReplyTimeoutMs);
  const wire::FrameBytes out = wire::encode(frame);
  wire::FrameBytes in{};
  if (!connect_once(deadline)) return std::nullopt;
  int error = send_and_receive(out, in, deadline);
  // Hung up on before it read the frame (the driver drops a connection left idle, say): the
  // request was never carried out, so it goes once more, on a fresh connection. A driver
  // that read it and then went may have carried it out; that one is not asked twice.
  if (error == os::kHungUp && !endpoint_.socket_path.empty()) {
    drop();
    tried_ = false;
    if (!connect_once(deadline)) return std::nullopt;
    error = send_and_receive(out, in, deadline);
  }
  std::optional<wire::Frame> reply;
  if (error == 0) reply = wire::decode(in);
  if (!reply || reply->kind != frame.kind) {
    drop();
    return std::nullopt;
  }
  return reply;
}

}  // namespace driver_protocol
