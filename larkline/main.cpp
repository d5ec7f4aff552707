/*
 * Turns the command line into one action on this user's endpoint and returns that action's status
 * as the process's own. A line that cannot be read ends early, with the problem and then the help
 * text on standard error.
 */
#include <optional>

#include "common/arguments.h"
#include "common/exit_status.h"
#include "common/standard_options.h"
#include "driver_protocol/endpoint.h"
#include "larkline/command_line.h"
#include "larkline/problem.h"
#include "larkline/resident.h"
#include "os/os.h"

int main(int argc, char** argv) {
  const common::Arguments arguments = common::program_arguments(argc, argv);
  const std::optional<larkline::CommandLine> line = larkline::read_command_line(arguments.words());
  // command_line_problem must find a problem in every line read_command_line refuses, since its
  // result is dereferenced without a check.
  if (!line) {
    const int status = larkline::report(*larkline::command_line_problem(arguments.words()));
    os::write_all(os::kStandardError, larkline::help_text());
    return status;
  }
  const driver_protocol::Endpoint endpoint = driver_protocol::this_users_endpoint();
  switch (line->command) {
    case larkline::Command::kStatus:
      return larkline::show_status(endpoint);
    case larkline::Command::kStop:
      return larkline::stop_resident(endpoint);
    case larkline::Command::kHelp:
      os::write_all(os::kStandardOutput, larkline::help_text());
      return common::kStatusDone;
    case larkline::Command::kVersion:
      os::write_all(os::kStandardOutput, common::version_line("larkline") + "\n");
      return common::kStatusDone;
    // Leaves the switch because starting is the one command that needs the parsed options.
    case larkline::Command::kStart:
      break;
  }
  return larkline::start_resident(line->options, endpoint);
}
