#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/os.h"
#include "driver_protocol/endpoint.h"
#include "larkline/command_line.h"
#include "larkline/resident.h"

int main(int argc, char** argv) {
  const std::vector<std::string> given = os::program_arguments(argc, argv);
  const std::vector<std::string_view> arguments(given.begin(), given.end());
  const std::optional<larkline::CommandLine> line = larkline::read_command_line(arguments);
  if (!line) {
    os::write_all(os::kStandardError, larkline::kUsageText);
    return larkline::kStatusFailed;
  }
  const driver_protocol::Endpoint endpoint = driver_protocol::this_users_endpoint();
  switch (line->command) {
    case larkline::Command::kStatus:
      return larkline::show_status(endpoint);
    case larkline::Command::kStop:
      return larkline::stop_resident(endpoint);
    case larkline::Command::kHelp:
      os::write_all(os::kStandardOutput, larkline::kUsageText);
      return os::kStatusDone;
    case larkline::Command::kVersion:
      os::write_all(os::kStandardOutput, larkline::kVersionText);
      return os::kStatusDone;
    case larkline::Command::kStart:
      break;
  }
  return larkline::start_resident(line->options, endpoint);
}
