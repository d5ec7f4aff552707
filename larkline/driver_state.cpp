/*
 * Answers register requests against one driver's state. The reply begins as a copy of the request,
 * so a register without a result goes back as it came, while the settings or the caller's buffer
 * take the effect. The information structure is built afresh from the settings on each request,
 * and its identification pointer leads to the text put in memory when the state was made, which a
 * client then fetches through read_memory. An accepted removal only sets a flag, for the caller to
 * act on.
 */
#include "larkline/driver_state.h"

#include <algorithm>

#include "driver_protocol/little_endian.h"

namespace larkline {
namespace {

using driver_protocol::put_little_endian;

// The driver information structure the stand-in hands out: the FOSSIL layout, with two
// reserved bytes that make it 21 long.
constexpr std::size_t kInformationSize = driver_protocol::kInformationBufferSize;
constexpr std::uint8_t kFossilVersion = 5;
constexpr std::uint8_t kDriverRevision = 1;
constexpr std::uint8_t kScreenWidth = 80;
constexpr std::uint8_t kScreenHeight = 25;
constexpr std::uint8_t kBaudByte = 0xE3;  // 9600 baud, no parity, 8 data bits, 1 stop bit

// Where each field of the information structure lies; the identification pointer's place is
// the protocol's (driver_protocol/driver_call.h).
constexpr std::size_t kSizeAt = 0;
constexpr std::size_t kVersionAt = 2;
constexpr std::size_t kRevisionAt = 3;
constexpr std::size_t kIdentificationOffsetAt = driver_protocol::kIdentificationPointerAt;
constexpr std::size_t kIdentificationSegmentAt = kIdentificationOffsetAt + 2;
constexpr std::size_t kReceiveSizeAt = 8;
constexpr std::size_t kReceiveFreeAt = 10;
constexpr std::size_t kTransmitSizeAt = 12;
constexpr std::size_t kTransmitFreeAt = 14;
constexpr std::size_t kScreenWidthAt = 16;
constexpr std::size_t kScreenHeightAt = 17;
constexpr std::size_t kBaudAt = 18;

std::array<std::uint8_t, kInformationSize> information(const DriverState& state,
                                                       std::uint16_t port) {
  // Used for a port outside the table, so that such a request still gets a full structure, with
  // buffer sizes of 0.
  const PortSettings none{0, 0, 0};
  const PortSettings& settings = port < kPortCount ? state.settings.ports[port] : none;
  // Zeroed first, so the reserved bytes that no field below writes go out as 0.
  std::array<std::uint8_t, kInformationSize> info{};
  // Each field as wide as its type.
  put_little_endian(info, kSizeAt, static_cast<std::uint16_t>(kInformationSize));
  put_little_endian(info, kVersionAt, kFossilVersion);
  put_little_endian(info, kRevisionAt, kDriverRevision);
  put_little_endian(info, kIdentificationOffsetAt, kIdentificationAddress.offset);
  put_little_endian(info, kIdentificationSegmentAt, kIdentificationAddress.segment);
  put_little_endian(info, kReceiveSizeAt, settings.rx_size);
  put_little_endian(info, kReceiveFreeAt, settings.rx_size);  // the buffers are empty
  put_little_endian(info, kTransmitSizeAt, settings.tx_size);
  put_little_endian(info, kTransmitFreeAt, settings.tx_size);
  put_little_endian(info, kScreenWidthAt, kScreenWidth);
  put_little_endian(info, kScreenHeightAt, kScreenHeight);
  put_little_endian(info, kBaudAt, kBaudByte);
  return info;
}

// Sizes come as size - 1; the stand-in holds the powers of two from 32 to 4096.
bool holds_buffer_of(std::uint16_t size_minus_one) {
  // Widened by the 1u, so 0xFFFF becomes 65536 and fails the upper bound. 1023 gives 1024, and
  // 1024 & 1023 is 0, so it passes; 1000 gives 1001, and 1001 & 1000 is not 0, so it is refused.
  const unsigned size = size_minus_one + 1u;
  return size >= kSmallestBuffer && size <= kLargestBuffer && (size & (size - 1)) == 0;
}

}  // namespace

DriverState make_driver_state(std::string_view identification, bool refuse_remove,
                              bool fill_information) {
  DriverState state;
  // With the NUL stored, even an empty identification leaves one byte to read.
  state.memory = std::string(identification) + '\0';
  state.refuse_remove = refuse_remove;
  state.fill_information = fill_information;
  return state;
}

Registers answer(DriverState& state, const Registers& request, std::span<std::uint8_t> buffer) {
  Registers reply = request;
  DriverSettings& settings = state.settings;
  const bool known_port = request.dx < kPortCount;
  // Compares AH alone, so AL may hold anything here; the switch below needs the whole of AX to
  // match.
  if (request.ax >> 8 == driver_protocol::kDriverInformation >> 8) {
    reply.ax = 0;  // bytes transferred
    if (state.fill_information) {
      const auto info = information(state, request.dx);
      // CX is the client's word and may exceed the buffer, so the smallest wins: a CX of 10 with a
      // larger buffer copies 10 bytes and returns AX = 10.
      const std::size_t count = std::min({info.size(), buffer.size(), std::size_t{request.cx}});
      std::copy_n(info.begin(), count, buffer.begin());
      reply.ax = static_cast<std::uint16_t>(count);
    }
    return reply;
  }
  switch (request.ax) {
    case driver_protocol::kRemove:
      reply.ax = state.refuse_remove ? 1 : 0;
      state.unload = !state.refuse_remove;
      break;
    case driver_protocol::kCapture:
      settings.captured = true;
      break;
    case driver_protocol::kIdentificationOff:
      settings.identify_on_init = false;
      break;
    case driver_protocol::kLockBaudRate:
      if (known_port) {
        // Recorded whether or not a device is bound, and the reply does not tell how the device
        // took it.
        settings.ports[request.dx].divisor = request.cx;
        carry_to_device(state.devices, request.dx, request.cx);
      }
      break;
    case driver_protocol::kSizeBuffers:
      // BX is the transmit size and CX the receive size. Both are checked before either is stored,
      // so one bad size leaves the pair unchanged.
      if (known_port && holds_buffer_of(request.bx) && holds_buffer_of(request.cx)) {
        settings.ports[request.dx].tx_size = static_cast<std::uint16_t>(request.bx + 1);
        settings.ports[request.dx].rx_size = static_cast<std::uint16_t>(request.cx + 1);
      }
      break;
    default:
      break;
  }
  return reply;
}

std::string read_memory(const DriverState& state, FarPointer where, std::size_t max_bytes) {
  if (where.segment != kIdentificationAddress.segment ||
      where.offset < kIdentificationAddress.offset) {
    return {};
  }
  const std::size_t from = where.offset - kIdentificationAddress.offset;
  // This keeps substr from throwing on a start past the end; substr itself cuts max_bytes to what
  // is left.
  if (from >= state.memory.size()) return {};
  return state.memory.substr(from, max_bytes);
}

}  // namespace larkline
