// A driver call on interrupt 14h as LL_Setup and the stand-in both see it: one register
// record for the request and its reply, the functions they know, and a far pointer into
// the driver's memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace driver_protocol {

// Registers a request gives no meaning to are sent as 0; a reply is the request's record
// with what the driver changed.
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0, ds = 0;
  bool operator==(const Registers&) const = default;
};

struct FarPointer {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  bool is_null() const { return segment == 0 && offset == 0; }
  bool operator==(const FarPointer&) const = default;
};

inline constexpr std::uint16_t kNoDriver = 0xFFFF;  // AX of a call no driver answered

inline constexpr std::uint16_t kDriverInformation = 0x1B00;
inline constexpr std::uint16_t kRemove = 0xC000;
inline constexpr std::uint16_t kCapture = 0xC002;
inline constexpr std::uint16_t kLockBaudRate = 0xC003;
inline constexpr std::uint16_t kIdentificationOff = 0xC004;
inline constexpr std::uint16_t kSizeBuffers = 0xC005;

inline constexpr std::size_t kInformationBufferSize = 21;
// Where the information buffer holds the identification pointer: offset word, then segment.
inline constexpr std::size_t kIdentificationPointerAt = 4;
// The longest identification text LL_Setup reads (one memory read: a frame carries 256 data
// bytes, the text's NUL among them); a stand-in refuses to carry a longer one.
inline constexpr std::size_t kLongestIdentification = 255;

}  // namespace driver_protocol
