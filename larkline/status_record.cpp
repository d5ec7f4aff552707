/*
 * Packs the driver settings and the count of lost log lines into a fixed-size byte record, unpacks
 * them, and words them for the user. Encoding and decoding share one set of offsets, so a field
 * moved there moves for both, but both ends of a connection must agree on the layout.
 */
#include "larkline/status_record.h"

#include "driver_protocol/little_endian.h"

namespace larkline {
namespace {

using driver_protocol::get_little_endian;
using driver_protocol::put_little_endian;

// Where each field of the record lies.
constexpr std::size_t kCapturedAt = 0;
constexpr std::size_t kIdentifyOnInitAt = 1;
constexpr std::size_t kPortsAt = 2;
constexpr std::size_t kPortSize = 6;  // per port: divisor, RX size, TX size
constexpr std::size_t kDivisorAt = 0;
constexpr std::size_t kReceiveSizeAt = 2;
constexpr std::size_t kTransmitSizeAt = 4;
constexpr std::size_t kLogLostAt = kPortsAt + kPortCount * kPortSize;
// The count takes the last four bytes, so a field added without enlarging the record stops the
// build here.
static_assert(kLogLostAt + 4 == kStatusRecordSize);

// Port 0 starts at byte 2 and port 1 at 2 + 6 = 8, which puts port 1's TX size at byte 12.
constexpr std::size_t port_at(std::size_t port) {
  return kPortsAt + port * kPortSize;
}

// Divisor 0 means no lock and must return before the division. Divisor 12 reads "locked at 9600
// baud (divisor 12)".
std::string baud_text(std::uint16_t divisor) {
  if (divisor == 0) return "default baud rate table";
  return "locked at " + std::to_string(kBaseRate / divisor) + " baud (divisor " +
         std::to_string(divisor) + ")";
}

}  // namespace

StatusRecord encode_status(const DriverSettings& settings, std::uint32_t log_lines_lost) {
  StatusRecord record{};
  record[kCapturedAt] = settings.captured ? 1 : 0;
  record[kIdentifyOnInitAt] = settings.identify_on_init ? 1 : 0;
  for (std::size_t port = 0; port < kPortCount; ++port) {
    const std::size_t at = port_at(port);
    put_little_endian(record, at + kDivisorAt, settings.ports[port].divisor);
    put_little_endian(record, at + kReceiveSizeAt, settings.ports[port].rx_size);
    put_little_endian(record, at + kTransmitSizeAt, settings.ports[port].tx_size);
  }
  put_little_endian(record, kLogLostAt, log_lines_lost);
  return record;
}

std::uint32_t decode_log_lines_lost(const StatusRecord& record) {
  return get_little_endian<std::uint32_t>(record, kLogLostAt);
}

// Takes any bytes without checking ranges: every non-zero flag byte counts as on. The count of
// lost lines is not part of the settings and is read by decode_log_lines_lost.
DriverSettings decode_status(const StatusRecord& record) {
  DriverSettings settings;
  settings.captured = record[kCapturedAt] != 0;
  settings.identify_on_init = record[kIdentifyOnInitAt] != 0;
  for (std::size_t port = 0; port < kPortCount; ++port) {
    const std::size_t at = port_at(port);
    // The values follow the member order of the port settings: divisor, RX size, TX size.
    settings.ports[port] = {get_little_endian(record, at + kDivisorAt),
                            get_little_endian(record, at + kReceiveSizeAt),
                            get_little_endian(record, at + kTransmitSizeAt)};
  }
  return settings;
}

std::string status_text(const DriverSettings& settings, std::uint32_t log_lines_lost) {
  std::string text;
  text += settings.captured ? "interrupt 14h: captured\n" : "interrupt 14h: not captured\n";
  text +=
      settings.identify_on_init ? "identification on init: on\n" : "identification on init: off\n";
  for (std::size_t port = 0; port < kPortCount; ++port) {
    const PortSettings& p = settings.ports[port];
    text += "COM" + std::to_string(port + 1) + ": " + baud_text(p.divisor) + ", RX " +
            std::to_string(p.rx_size) + " bytes, TX " + std::to_string(p.tx_size) + " bytes\n";
  }
  if (log_lines_lost != 0) {
    text += "request log: writing failed, " + std::to_string(log_lines_lost) +
            (log_lines_lost == 1 ? " request" : " requests") + " not logged\n";
  }
  return text;
}

}  // namespace larkline
