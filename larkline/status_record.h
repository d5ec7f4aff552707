// The stand-in's settings as they travel in a status reply, and as `larkline status`
// shows them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "larkline/driver_state.h"

namespace larkline {

// captured, identify on init, then per port divisor, RX size, TX size, then the count of
// requests the log lost (all little-endian).
inline constexpr std::size_t kStatusRecordSize = 2 + kPortCount * 6 + 4;
using StatusRecord = std::array<std::uint8_t, kStatusRecordSize>;

StatusRecord encode_status(const DriverSettings& settings, std::uint32_t log_lines_lost = 0);
DriverSettings decode_status(const StatusRecord& record);
std::uint32_t decode_log_lines_lost(const StatusRecord& record);

// One line per setting, each ended by a newline: interrupt 14h, identification on init,
// then each port's baud rate and buffer sizes; then, only when log writes failed, a line
// saying how many requests the log lost.
std::string status_text(const DriverSettings& settings, std::uint32_t log_lines_lost = 0);

}  // namespace larkline
