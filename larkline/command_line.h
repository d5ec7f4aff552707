// larkline's command line: start (with its options), status, stop, help or version.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "larkline/driver_state.h"

namespace larkline {

enum class Command { kStart, kStatus, kStop, kHelp, kVersion };

struct StartOptions {
  std::string identification{kDefaultIdentification};
  bool refuse_remove = false;
  bool fill_information = true;  // --no-info clears it
  std::optional<std::string> log_path;
  bool foreground = false;
  std::array<std::optional<std::string>, kPortCount> devices;  // --com1, --com2
};

struct CommandLine {
  Command command = Command::kStart;
  StartOptions options;
};

inline constexpr std::string_view kUsageText =
    "usage: larkline [--id TEXT] [--refuse-remove] [--no-info] [--log FILE] [--foreground]\n"
    "                [--com1 DEVICE] [--com2 DEVICE]\n"
    "       larkline status\n"
    "       larkline stop\n"
    "       larkline --help | --version\n";

inline constexpr std::string_view kVersionText =
    "larkline (DOS transfer tools) " LARKLINE_VERSION "\n";

// The command and options, or none when the command line is not one of the above.
std::optional<CommandLine> read_command_line(std::span<const std::string_view> arguments);

}  // namespace larkline
