// The records of a driver call on interrupt 14h and the transport that carries them.
// LL_Setup's logic sees the driver only through DriverTransport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace driver_setup {

// Registers a request gives no meaning to are sent as 0.
struct DriverRequest {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0, ds = 0;
  bool operator==(const DriverRequest&) const = default;
};

struct Reply {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0, ds = 0;
  bool operator==(const Reply&) const = default;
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

class DriverTransport {
 public:
  virtual ~DriverTransport() = default;
  // One synchronous call; buffer is the memory at ES:DI, which the driver may fill.
  // With no driver to answer, the reply's AX is kNoDriver.
  virtual Reply call(const DriverRequest& request, std::span<std::uint8_t> buffer) = 0;
  // At most max_bytes of the driver's memory from where on; fewer, or none, where the
  // driver's memory ends or no driver answers.
  virtual std::string read_driver_memory(FarPointer where, std::size_t max_bytes) = 0;
};

}  // namespace driver_setup
