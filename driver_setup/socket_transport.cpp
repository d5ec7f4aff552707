/*
 * Packs each driver call or memory read into one frame, exchanges it through the client and
 * unpacks the reply. Lengths are limited both on the way out and on the way back.
 */
#include "driver_setup/socket_transport.h"

#include <algorithm>
#include <optional>

namespace driver_setup {

Registers SocketTransport::call(const Registers& request, std::span<std::uint8_t> buffer) {
  driver_protocol::wire::Frame frame;
  frame.registers = request;
  frame.length =
      static_cast<std::uint16_t>(std::min(buffer.size(), driver_protocol::wire::kDataSize));
  std::copy_n(buffer.begin(), frame.length, frame.data.begin());
  const std::optional<driver_protocol::wire::Frame> reply = client_.exchange(frame);
  if (!reply) return {.ax = driver_protocol::kNoDriver};
  // The shorter length wins, so a longer reply cannot write past the caller's buffer. Bytes the
  // reply does not cover keep their earlier values.
  std::copy_n(reply->data.begin(), std::min(reply->length, frame.length), buffer.begin());
  return reply->registers;
}

std::string SocketTransport::read_driver_memory(FarPointer where, std::size_t max_bytes) {
  driver_protocol::wire::Frame frame;
  frame.kind = driver_protocol::wire::Kind::kReadMemory;
  frame.where = where;
  frame.length = static_cast<std::uint16_t>(std::min(max_bytes, driver_protocol::wire::kDataSize));
  const std::optional<driver_protocol::wire::Frame> reply = client_.exchange(frame);
  if (!reply) return {};
  const std::size_t got = std::min(reply->length, frame.length);
  // Built from a range, so NULs inside the data are kept; the caller looks for the end of the
  // text.
  return std::string(reply->data.begin(), reply->data.begin() + static_cast<std::ptrdiff_t>(got));
}

}  // namespace driver_setup
