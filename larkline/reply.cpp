#include "larkline/reply.h"

#include <algorithm>
#include <utility>

#include "common/hex.h"
#include "larkline/status_record.h"

namespace larkline {

std::string request_log_line(const Registers& request) {
  std::string line;
  const std::pair<const char*, std::uint16_t> fields[] = {
      {"AX=", request.ax}, {" BX=", request.bx}, {" CX=", request.cx}, {" DX=", request.dx}};
  for (const auto& [name, value] : fields) {
    line += name;
    common::append_hex4(line, value);
  }
  return line;
}

driver_protocol::wire::Frame reply_to(DriverState& state,
                                      const driver_protocol::wire::Frame& request,
                                      const RequestLog& log) {
  driver_protocol::wire::Frame reply;
  reply.kind = request.kind;
  switch (request.kind) {
    case driver_protocol::wire::Kind::kCall: {
      const Registers& registers = request.registers;
      // The log never holds the driver up: a reader that is slow or gone, a full disk, or a
      // terminal whose output is paused costs the line, which status then counts. A copy on
      // a standard error that no longer leads anywhere (the starter of a copy that went into
      // the background, say) is no loss.
      if (log.file.valid()) {
        const std::string line = request_log_line(registers) + "\n";
        bool lost = os::write_without_waiting(log.file, line).error != 0;
        if (log.echo.valid() && os::write_if_ready(log.echo, line).error == os::kNotReady) {
          lost = true;
        }
        if (lost) ++state.log_lines_lost;
      }
      reply.length = request.length;
      reply.data = request.data;
      const std::span<std::uint8_t> buffer(reply.data.data(), reply.length);
      reply.registers = answer(state, registers, buffer);
      break;
    }
    case driver_protocol::wire::Kind::kReadMemory: {
      const std::string bytes = read_memory(state, request.where, request.length);
      reply.length = static_cast<std::uint16_t>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), reply.data.begin());
      break;
    }
    case driver_protocol::wire::Kind::kStatus: {
      const StatusRecord record = encode_status(state.settings, state.log_lines_lost);
      reply.length = static_cast<std::uint16_t>(record.size());
      std::copy(record.begin(), record.end(), reply.data.begin());
      break;
    }
    case driver_protocol::wire::Kind::kDeviceStatus: {
      const std::optional<DeviceStatus> device = device_status(state.devices, request.registers.dx);
      if (device)
        reply.length = static_cast<std::uint16_t>(encode_device_status(*device, reply.data));
      break;
    }
    case driver_protocol::wire::Kind::kStop:
      state.unload = true;
      break;
  }
  return reply;
}

}  // namespace larkline
