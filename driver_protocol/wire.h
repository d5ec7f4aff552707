// What LL_Setup and the larkline stand-in agree on: the one fixed 284-byte little-endian
// frame both directions use, and how long to wait for an answer.
//
// Frame: "LkLn", kind, AX BX CX DX SI DI ES DS, segment, offset, length, 256 data bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "driver_protocol/driver_call.h"
#include "driver_protocol/little_endian.h"

namespace driver_protocol::wire {

// Long enough for any answer from a live stand-in, short enough for a batch file.
inline constexpr int kReplyTimeoutMs = 5000;

enum class Kind : std::uint16_t {
  kCall = 1,          // a driver request; data is the buffer at ES:DI, length its size
  kReadMemory = 2,    // where and length (at most) ask; the reply's data holds what was read
  kStatus = 3,        // the stand-in's own: its settings in the reply's data
  kStop = 4,          // the stand-in's own: unload
  kDeviceStatus = 5,  // the stand-in's own: DX's serial device in the reply's data
};

inline constexpr std::size_t kDataSize = 256;
inline constexpr std::array<std::uint8_t, 4> kMagic = {'L', 'k', 'L', 'n'};
inline constexpr std::size_t kRegisterCount = 8;
inline constexpr std::size_t kFrameSize = 4 + 2 + 2 * kRegisterCount + 2 + 2 + 2 + kDataSize;

using FrameBytes = std::array<std::uint8_t, kFrameSize>;

struct Frame {
  Kind kind = Kind::kCall;
  driver_protocol::Registers registers{};
  driver_protocol::FarPointer where{};
  std::uint16_t length = 0;  // data bytes in use, at most kDataSize
  std::array<std::uint8_t, kDataSize> data{};
};

namespace detail {

using driver_protocol::get_little_endian;
using driver_protocol::put_little_endian;
using driver_protocol::Registers;

// The order the registers travel in.
inline constexpr std::uint16_t Registers::*kRegisterOrder[kRegisterCount] = {
    &Registers::ax, &Registers::bx, &Registers::cx, &Registers::dx,
    &Registers::si, &Registers::di, &Registers::es, &Registers::ds};

inline constexpr std::size_t kKindAt = 4;
inline constexpr std::size_t kRegistersAt = 6;
inline constexpr std::size_t kSegmentAt = kRegistersAt + 2 * kRegisterCount;
inline constexpr std::size_t kOffsetAt = kSegmentAt + 2;
inline constexpr std::size_t kLengthAt = kOffsetAt + 2;
inline constexpr std::size_t kDataAt = kLengthAt + 2;
static_assert(kDataAt + kDataSize == kFrameSize);

}  // namespace detail

inline FrameBytes encode(const Frame& frame) {
  using namespace detail;
  FrameBytes bytes{};
  for (std::size_t i = 0; i < kMagic.size(); ++i) bytes[i] = kMagic[i];
  put_little_endian(bytes, kKindAt, static_cast<std::uint16_t>(frame.kind));
  for (std::size_t i = 0; i < kRegisterCount; ++i)
    put_little_endian(bytes, kRegistersAt + 2 * i, frame.registers.*kRegisterOrder[i]);
  put_little_endian(bytes, kSegmentAt, frame.where.segment);
  put_little_endian(bytes, kOffsetAt, frame.where.offset);
  put_little_endian(bytes, kLengthAt, frame.length);
  for (std::size_t i = 0; i < kDataSize; ++i) bytes[kDataAt + i] = frame.data[i];
  return bytes;
}

// The frame in bytes, or none when they are not one (wrong magic, unknown kind, a length
// beyond the data).
inline std::optional<Frame> decode(const FrameBytes& bytes) {
  using namespace detail;
  for (std::size_t i = 0; i < kMagic.size(); ++i) {
    if (bytes[i] != kMagic[i]) return std::nullopt;
  }
  Frame frame;
  const std::uint16_t kind = get_little_endian(bytes, kKindAt);
  if (kind < static_cast<std::uint16_t>(Kind::kCall) ||
      kind > static_cast<std::uint16_t>(Kind::kDeviceStatus)) {
    return std::nullopt;
  }
  frame.kind = static_cast<Kind>(kind);
  for (std::size_t i = 0; i < kRegisterCount; ++i)
    frame.registers.*kRegisterOrder[i] = get_little_endian(bytes, kRegistersAt + 2 * i);
  frame.where = {get_little_endian(bytes, kSegmentAt), get_little_endian(bytes, kOffsetAt)};
  frame.length = get_little_endian(bytes, kLengthAt);
  if (frame.length > kDataSize) return std::nullopt;
  for (std::size_t i = 0; i < kDataSize; ++i) frame.data[i] = bytes[kDataAt + i];
  return frame;
}

}  // namespace driver_protocol::wire
