// larkline's command line: start (with its options), status or stop.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "larkline/driver_state.h"

namespace larkline {

enum class Command { kStart, kStatus, kStop };

struct StartOptions {
  std::string identification{kDefaultIdentification};
  bool refuse_remove = false;
  bool fill_information = true;  // --no-info clears it
  std::optional<std::string> log_path;
  bool foreground = false;
};

struct CommandLine {
  Command command = Command::kStart;
  StartOptions options;
};

inline constexpr std::string_view kUsageText =
    "usage: larkline [--id TEXT] [--refuse-remove] [--no-info] [--log FILE] [--foreground]\n"
    "       larkline status\n"
    "       larkline stop\n";

// The command and options, or none when the command line is not one of the above.
std::optional<CommandLine> read_command_line(std::span<const std::string_view> arguments);

}  // namespace larkline
