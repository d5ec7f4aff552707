#include "driver_setup/socket_transport.h"

#include <algorithm>
#include <chrono>

#include "common/local_socket.h"

namespace driver_setup {

SocketTransport::~SocketTransport() {
  drop();
}

void SocketTransport::drop() {
  if (connection_.valid()) os::close(connection_);
  connection_ = os::Descriptor();
}

bool SocketTransport::connect_once() {
  if (tried_) return connection_.valid();
  tried_ = true;
  if (!os::is_private_directory(endpoint_.directory.c_str())) return false;
  const os::Opened connected = os::connect_local(endpoint_.socket_path.c_str());
  if (connected.error != 0) return false;
  connection_ = connected.descriptor;
  // Whoever listens there must be this user: another cannot pose as the driver.
  if (!os::peer_is_me(connection_)) drop();
  return connection_.valid();
}

std::optional<wire::Frame> SocketTransport::exchange(const wire::Frame& frame) {
  if (!connect_once()) return std::nullopt;
  const os::Deadline deadline = now_() + std::chrono::milliseconds(wire::kReplyTimeoutMs);
  const wire::FrameBytes out = wire::encode(frame);
  wire::FrameBytes in{};
  std::optional<wire::Frame> reply;
  if (os::send_before(connection_, out, deadline).error == 0 &&
      os::receive_before(connection_, in, deadline).error == 0) {
    reply = wire::decode(in);
  }
  if (!reply || reply->kind != frame.kind) {
    drop();
    return std::nullopt;
  }
  return reply;
}

Reply SocketTransport::call(const DriverRequest& request, std::span<std::uint8_t> buffer) {
  wire::Frame frame;
  frame.registers = wire::registers_of(request);
  frame.length = static_cast<std::uint16_t>(std::min(buffer.size(), wire::kDataSize));
  std::copy_n(buffer.begin(), frame.length, frame.data.begin());
  const std::optional<wire::Frame> reply = exchange(frame);
  if (!reply) return Reply{.ax = kNoDriver};
  std::copy_n(reply->data.begin(), std::min(reply->length, frame.length), buffer.begin());
  return wire::record_of<Reply>(reply->registers);
}

std::string SocketTransport::read_driver_memory(FarPointer where, std::size_t max_bytes) {
  wire::Frame frame;
  frame.kind = wire::Kind::kReadMemory;
  frame.where = where;
  frame.length = static_cast<std::uint16_t>(std::min(max_bytes, wire::kDataSize));
  const std::optional<wire::Frame> reply = exchange(frame);
  if (!reply) return {};
  const std::size_t got = std::min(reply->length, frame.length);
  return std::string(reply->data.begin(), reply->data.begin() + static_cast<std::ptrdiff_t>(got));
}

}  // namespace driver_setup
