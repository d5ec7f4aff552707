// The six driver requests LL_Setup makes, each with its message; written only against
// DriverTransport. Messages are CR LF lines on out, each handed over at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/output.h"
#include "driver_setup/driver_transport.h"
#include "driver_setup/values.h"

namespace driver_setup {

inline constexpr std::string_view kIdentificationPrefix = "Lark!Lin";
inline constexpr std::size_t kMaxIdentificationLength = driver_protocol::kLongestIdentification;

inline constexpr std::string_view kNotActiveMessage =
    "Lark!Line is not the active FOSSIL - aborting";
inline constexpr std::string_view kDetectedSuffix = " detected";
inline constexpr std::string_view kRemovedMessage = "    Lark!Line removed from memory";
inline constexpr std::string_view kNotRemovedMessage = "    Lark!Line not removed from memory!";
inline constexpr std::string_view kCapturedMessage = "    Lark!Line captured interrupt 0x14";
inline constexpr std::string_view kIdentificationOffMessage = "    Lark!Line ID on init turned off";

// Writes text and CR LF at once. LL_Setup has no failure stop: a message the console
// refuses is lost and the run goes on.
void print_line(common::BufferedOutput& out, std::string_view text);

// True when identification begins with the prefix, A to Z folded to a to z on both sides.
bool is_lark_line(std::string_view identification);

// The identification pointer in a driver information buffer.
FarPointer identification_pointer(
    std::span<const std::uint8_t, driver_protocol::kInformationBufferSize> buffer);

// The text at where up to its NUL, or its first 255 characters when none comes first;
// none for a null pointer, which is never read through.
std::optional<std::string> read_identification(DriverTransport& driver, FarPointer where);

// The driver information request and the identification check; prints the detected
// line and gives true, or prints the not-active message and gives false.
bool detect(DriverTransport& driver, common::BufferedOutput& out);

void remove_driver(DriverTransport& driver, common::BufferedOutput& out);
void capture(DriverTransport& driver, common::BufferedOutput& out);
void identification_off(DriverTransport& driver, common::BufferedOutput& out);

// port counts from 0 (COM1); prints, then sends the row's divisor.
void lock_port(DriverTransport& driver, common::BufferedOutput& out, int port, BaudRow row);

// port counts from 0 (COM1); prints, then sends the sizes minus 1.
void size_buffers(DriverTransport& driver, common::BufferedOutput& out, int port, int rx, int tx);

}  // namespace driver_setup
