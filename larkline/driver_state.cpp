#include "larkline/driver_state.h"

#include <algorithm>

namespace larkline {
namespace {

// The driver information structure the stand-in hands out: the FOSSIL layout, with two
// reserved bytes that make it 21 long.
constexpr std::size_t kInformationSize = driver_setup::kInformationBufferSize;
constexpr std::uint8_t kFossilVersion = 5;
constexpr std::uint8_t kDriverRevision = 1;
constexpr std::uint8_t kScreenWidth = 80;
constexpr std::uint8_t kScreenHeight = 25;
constexpr std::uint8_t kBaudByte = 0xE3;  // 9600 baud, no parity, 8 data bits, 1 stop bit

struct InformationField {
  std::size_t at;
  std::size_t width;
};

void put(std::array<std::uint8_t, kInformationSize>& info, InformationField field, unsigned value) {
  for (std::size_t i = 0; i < field.width; ++i) {
    info[field.at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::array<std::uint8_t, kInformationSize> information(const DriverState& state,
                                                       std::uint16_t port) {
  const PortSettings none{0, 0, 0};
  const PortSettings& settings = port < kPortCount ? state.settings.ports[port] : none;
  std::array<std::uint8_t, kInformationSize> info{};
  put(info, {0, 2}, kInformationSize);
  put(info, {2, 1}, kFossilVersion);
  put(info, {3, 1}, kDriverRevision);
  put(info, {4, 2}, kIdentificationAddress.offset);
  put(info, {6, 2}, kIdentificationAddress.segment);
  put(info, {8, 2}, settings.rx_size);
  put(info, {10, 2}, settings.rx_size);  // free: the buffers are empty
  put(info, {12, 2}, settings.tx_size);
  put(info, {14, 2}, settings.tx_size);
  put(info, {16, 1}, kScreenWidth);
  put(info, {17, 1}, kScreenHeight);
  put(info, {18, 1}, kBaudByte);
  return info;
}

// Sizes come as size - 1; the stand-in holds the powers of two from 32 to 4096.
bool holds_buffer_of(std::uint16_t size_minus_one) {
  const unsigned size = size_minus_one + 1u;
  return size >= kSmallestBuffer && size <= kLargestBuffer && (size & (size - 1)) == 0;
}

}  // namespace

DriverState make_driver_state(std::string_view identification, bool refuse_remove,
                              bool fill_information) {
  DriverState state;
  state.memory = std::string(identification) + '\0';
  state.refuse_remove = refuse_remove;
  state.fill_information = fill_information;
  return state;
}

Reply answer(DriverState& state, const DriverRequest& request, std::span<std::uint8_t> buffer) {
  Reply reply{request.ax, request.bx, request.cx, request.dx,
              request.si, request.di, request.es, request.ds};
  DriverSettings& settings = state.settings;
  const bool known_port = request.dx < kPortCount;
  if (request.ax >> 8 == driver_setup::kDriverInformation >> 8) {
    reply.ax = 0;  // bytes transferred
    if (state.fill_information) {
      const auto info = information(state, request.dx);
      const std::size_t count = std::min({info.size(), buffer.size(), std::size_t{request.cx}});
      std::copy_n(info.begin(), count, buffer.begin());
      reply.ax = static_cast<std::uint16_t>(count);
    }
    return reply;
  }
  switch (request.ax) {
    case driver_setup::kRemove:
      reply.ax = state.refuse_remove ? 1 : 0;
      state.unload = !state.refuse_remove;
      break;
    case driver_setup::kCapture:
      settings.captured = true;
      break;
    case driver_setup::kIdentificationOff:
      settings.identify_on_init = false;
      break;
    case driver_setup::kLockBaudRate:
      if (known_port) settings.ports[request.dx].divisor = request.cx;
      break;
    case driver_setup::kSizeBuffers:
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
  if (from >= state.memory.size()) return {};
  return state.memory.substr(from, max_bytes);
}

}  // namespace larkline
