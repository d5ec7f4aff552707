#include "larkline/status_record.h"

namespace larkline {
namespace {

void put16(StatusRecord& record, std::size_t at, std::uint16_t value) {
  record[at] = static_cast<std::uint8_t>(value & 0xFF);
  record[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t get16(const StatusRecord& record, std::size_t at) {
  return static_cast<std::uint16_t>(record[at] | record[at + 1] << 8);
}

std::string baud_text(std::uint16_t divisor) {
  if (divisor == 0) return "default baud rate table";
  return "locked at " + std::to_string(kBaseRate / divisor) + " baud (divisor " +
         std::to_string(divisor) + ")";
}

}  // namespace

StatusRecord encode_status(const DriverSettings& settings) {
  StatusRecord record{};
  record[0] = settings.captured ? 1 : 0;
  record[1] = settings.identify_on_init ? 1 : 0;
  for (std::size_t port = 0; port < kPortCount; ++port) {
    const std::size_t at = 2 + port * 6;
    put16(record, at, settings.ports[port].divisor);
    put16(record, at + 2, settings.ports[port].rx_size);
    put16(record, at + 4, settings.ports[port].tx_size);
  }
  return record;
}

DriverSettings decode_status(const StatusRecord& record) {
  DriverSettings settings;
  settings.captured = record[0] != 0;
  settings.identify_on_init = record[1] != 0;
  for (std::size_t port = 0; port < kPortCount; ++port) {
    const std::size_t at = 2 + port * 6;
    settings.ports[port] = {get16(record, at), get16(record, at + 2), get16(record, at + 4)};
  }
  return settings;
}

std::string status_text(const DriverSettings& settings) {
  std::string text;
  text += settings.captured ? "interrupt 14h: captured\n" : "interrupt 14h: not captured\n";
  text +=
      settings.identify_on_init ? "identification on init: on\n" : "identification on init: off\n";
  for (std::size_t port = 0; port < kPortCount; ++port) {
    const PortSettings& p = settings.ports[port];
    text += "COM" + std::to_string(port + 1) + ": " + baud_text(p.divisor) + ", RX " +
            std::to_string(p.rx_size) + " bytes, TX " + std::to_string(p.tx_size) + " bytes\n";
  }
  return text;
}

}  // namespace larkline
