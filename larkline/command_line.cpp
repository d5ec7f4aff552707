#include "larkline/command_line.h"

namespace larkline {

std::optional<CommandLine> read_command_line(std::span<const std::string_view> arguments) {
  CommandLine line;
  if (arguments.size() == 1 && arguments.front() == "status") {
    line.command = Command::kStatus;
    return line;
  }
  if (arguments.size() == 1 && arguments.front() == "stop") {
    line.command = Command::kStop;
    return line;
  }
  if (arguments.size() == 1 && arguments.front() == "--help") {
    line.command = Command::kHelp;
    return line;
  }
  if (arguments.size() == 1 && arguments.front() == "--version") {
    line.command = Command::kVersion;
    return line;
  }
  StartOptions& options = line.options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (argument == "--id" && has_value) {
      options.identification = arguments[++i];
    } else if (argument == "--log" && has_value) {
      options.log_path = std::string(arguments[++i]);
    } else if (argument == "--com1" && has_value) {
      options.devices[0] = std::string(arguments[++i]);
    } else if (argument == "--com2" && has_value) {
      options.devices[1] = std::string(arguments[++i]);
    } else if (argument == "--refuse-remove") {
      options.refuse_remove = true;
    } else if (argument == "--no-info") {
      options.fill_information = false;
    } else if (argument == "--foreground") {
      options.foreground = true;
    } else {
      return std::nullopt;
    }
  }
  return line;
}

}  // namespace larkline
