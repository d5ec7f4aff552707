/*
 * Each operation turns its values into one register request for DriverTransport and prints one
 * console line. Detection is the only one that passes a buffer: the driver fills it, a far pointer
 * is taken from it, and the text read through that pointer must begin with the expected prefix.
 * The other operations send registers alone, and of their replies only the one to the remove
 * request is looked at. Nothing is kept between calls.
 */
#include "driver_setup/operations.h"

#include <array>

#include "driver_protocol/little_endian.h"

namespace driver_setup {
namespace {

using driver_protocol::get_little_endian;
using driver_protocol::kCapture;
using driver_protocol::kDriverInformation;
using driver_protocol::kIdentificationOff;
using driver_protocol::kIdentificationPointerAt;
using driver_protocol::kInformationBufferSize;
using driver_protocol::kLockBaudRate;
using driver_protocol::kNoDriver;
using driver_protocol::kRemove;
using driver_protocol::kSizeBuffers;

// Registers are sixteen bits wide: a port of -1 goes out as FFFFh.
std::uint16_t as_register(int value) {
  return static_cast<std::uint16_t>(value);
}

Registers call_without_buffer(DriverTransport& driver, const Registers& request) {
  return driver.call(request, {});
}

}  // namespace

void print_line(common::BufferedOutput& out, std::string_view text) {
  (void)common::write_line(out, text);
}

bool is_lark_line(std::string_view identification) {
  // Tested before the loop, which indexes both texts up to the prefix's eight characters. Whatever
  // follows those eight is not compared.
  if (identification.size() < kIdentificationPrefix.size()) return false;
  for (std::size_t i = 0; i < kIdentificationPrefix.size(); ++i) {
    if (fold_letter(identification[i]) != fold_letter(kIdentificationPrefix[i])) return false;
  }
  return true;
}

FarPointer identification_pointer(std::span<const std::uint8_t, kInformationBufferSize> buffer) {
  // The offset word lies first and the segment two bytes after it, so the bytes 34 12 78 56 give
  // 5678:1234.
  return {get_little_endian(buffer, kIdentificationPointerAt + 2),
          get_little_endian(buffer, kIdentificationPointerAt)};
}

std::optional<std::string> read_identification(DriverTransport& driver, FarPointer where) {
  if (where.is_null()) return std::nullopt;
  std::string text = driver.read_driver_memory(where, kMaxIdentificationLength);
  // The limit is applied again to the result, so the 255-character bound does not rest on the
  // transport keeping to max_bytes.
  if (text.size() > kMaxIdentificationLength) text.resize(kMaxIdentificationLength);
  if (const std::size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
  return text;
}

bool detect(DriverTransport& driver, common::BufferedOutput& out) {
  std::array<std::uint8_t, kInformationBufferSize>
      buffer{};  // zero, so a silent driver leaves a null pointer
  // CX tells the driver how many bytes it may fill, here 21.
  const Registers request{
      .ax = kDriverInformation, .cx = static_cast<std::uint16_t>(buffer.size()), .dx = 0};
  const Registers reply = driver.call(request, buffer);
  std::optional<std::string> identification;
  // AX is checked before the buffer is used. No answer, a null pointer and a foreign
  // identification all end in the same message below.
  if (reply.ax != kNoDriver)
    identification = read_identification(driver, identification_pointer(buffer));
  if (!identification || !is_lark_line(*identification)) {
    print_line(out, kNotActiveMessage);
    return false;
  }
  print_line(out, *identification + std::string(kDetectedSuffix));
  return true;
}

void remove_driver(DriverTransport& driver, common::BufferedOutput& out) {
  const Registers reply = call_without_buffer(driver, {.ax = kRemove});
  // Only AX = 0 counts as removed, so the FFFFh of an unanswered call gives the not-removed
  // message.
  print_line(out, reply.ax == 0 ? kRemovedMessage : kNotRemovedMessage);
}

void capture(DriverTransport& driver, common::BufferedOutput& out) {
  call_without_buffer(driver, {.ax = kCapture});
  print_line(out, kCapturedMessage);
}

void identification_off(DriverTransport& driver, common::BufferedOutput& out) {
  call_without_buffer(driver, {.ax = kIdentificationOff});
  print_line(out, kIdentificationOffMessage);
}

void lock_port(DriverTransport& driver, common::BufferedOutput& out, int port, BaudRow row) {
  const std::string com = std::to_string(port + 1);
  // The divisor chooses just the wording; the request has the same form either way. "L2=9600"
  // arrives as port 1 with divisor 12, names COM2 and sends CX = 12, DX = 1, while "L2=0" sends CX
  // = 0.
  if (row.divisor != 0) {
    print_line(out, "    Locking COM" + com + ": at " + std::to_string(row.baud) + " baud");
  } else {
    print_line(out, "    Returning COM" + com + ": to default baud rate table");
  }
  call_without_buffer(driver, {.ax = kLockBaudRate, .cx = row.divisor, .dx = as_register(port)});
}

void size_buffers(DriverTransport& driver, common::BufferedOutput& out, int port, int rx, int tx) {
  print_line(out, "    Sizing COM" + std::to_string(port + 1) + ": buffers to RX=" +
                      std::to_string(rx) + " and TX=" + std::to_string(tx) + " bytes");
  // TX goes in BX and RX in CX, the reverse of the parameter order. "S1=512,1024" sends CX = 511,
  // BX = 1023 and DX = 0.
  call_without_buffer(driver, {.ax = kSizeBuffers,
                               .bx = as_register(tx - 1),
                               .cx = as_register(rx - 1),
                               .dx = as_register(port)});
}

}  // namespace driver_setup
