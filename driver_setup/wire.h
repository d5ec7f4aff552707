// What LL_Setup and the larkline stand-in agree on: the one fixed 284-byte little-endian
// frame both directions use, and how long to wait for an answer.
//
// Frame: "LkLn", kind, AX BX CX DX SI DI ES DS, segment, offset, length, 256 data bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "driver_setup/driver_request.h"

namespace wire {

// Long enough for any answer from a live stand-in, short enough for a batch file.
inline constexpr int kReplyTimeoutMs = 5000;

enum class Kind : std::uint16_t {
  kCall = 1,        // a driver request; data is the buffer at ES:DI, length its size
  kReadMemory = 2,  // where and length (at most) ask; the reply's data holds what was read
  kStatus = 3,      // the stand-in's own: its settings in the reply's data
  kStop = 4,        // the stand-in's own: unload
};

inline constexpr std::size_t kDataSize = 256;
inline constexpr std::array<std::uint8_t, 4> kMagic = {'L', 'k', 'L', 'n'};
inline constexpr std::size_t kRegisterCount = 8;
inline constexpr std::size_t kFrameSize = 4 + 2 + 2 * kRegisterCount + 2 + 2 + 2 + kDataSize;

using Registers = std::array<std::uint16_t, kRegisterCount>;  // AX BX CX DX SI DI ES DS
using FrameBytes = std::array<std::uint8_t, kFrameSize>;

struct Frame {
  Kind kind = Kind::kCall;
  Registers registers{};
  driver_setup::FarPointer where{};
  std::uint16_t length = 0;  // data bytes in use, at most kDataSize
  std::array<std::uint8_t, kDataSize> data{};
};

template <typename Record>
Registers registers_of(const Record& r) {
  return {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.es, r.ds};
}

template <typename Record>
Record record_of(const Registers& v) {
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

namespace detail {

inline void put16(FrameBytes& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint16_t get16(const FrameBytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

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
  put16(bytes, kKindAt, static_cast<std::uint16_t>(frame.kind));
  for (std::size_t i = 0; i < kRegisterCount; ++i)
    put16(bytes, kRegistersAt + 2 * i, frame.registers[i]);
  put16(bytes, kSegmentAt, frame.where.segment);
  put16(bytes, kOffsetAt, frame.where.offset);
  put16(bytes, kLengthAt, frame.length);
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
  const std::uint16_t kind = get16(bytes, kKindAt);
  if (kind < static_cast<std::uint16_t>(Kind::kCall) ||
      kind > static_cast<std::uint16_t>(Kind::kStop)) {
    return std::nullopt;
  }
  frame.kind = static_cast<Kind>(kind);
  for (std::size_t i = 0; i < kRegisterCount; ++i)
    frame.registers[i] = get16(bytes, kRegistersAt + 2 * i);
  frame.where = {get16(bytes, kSegmentAt), get16(bytes, kOffsetAt)};
  frame.length = get16(bytes, kLengthAt);
  if (frame.length > kDataSize) return std::nullopt;
  for (std::size_t i = 0; i < kDataSize; ++i) frame.data[i] = bytes[kDataAt + i];
  return frame;
}

}  // namespace wire
