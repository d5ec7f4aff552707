/*
 * Decides what a command line leads to and which exit status it gives. Standard options and an
 * empty command line are answered without the driver; otherwise detection must succeed before the
 * arguments are carried out one by one, from left to right. Each argument is parsed only when its
 * turn comes, so requests already sent stand when a later argument is refused.
 */
#include "driver_setup/setup_run.h"

#include <string>

#include "common/arguments.h"
#include "common/exit_status.h"
#include "common/standard_options.h"
#include "driver_setup/operations.h"
#include "driver_setup/options.h"
#include "os/os.h"

namespace driver_setup {

void carry_out(std::string_view argument, DriverTransport& driver, common::BufferedOutput& out) {
  // The first letter alone selects the action, so "capture" works like "C".
  switch (action_of(argument)) {
    case Action::kCapture:
      return capture(driver, out);
    case Action::kIdentificationOff:
      return identification_off(driver, out);
    case Action::kRemove:
      return remove_driver(driver, out);
    case Action::kLock:
      // A rate not in the table is skipped without a word.
      if (const std::optional<LockValues> lock = read_lock(argument)) {
        lock_port(driver, out, lock->port, lock->row);
      }
      return;
    case Action::kSize:
      // Both sizes and the form are checked before anything is sent; "S1=100,512" is refused
      // because 100 is not an accepted size.
      if (const std::optional<SizeValues> size = read_size(argument)) {
        size_buffers(driver, out, size->port, size->rx, size->tx);
      } else {
        print_line(out, "Bad size string " + common::quoted(argument));
      }
      return;
    case Action::kUnknown:
      return print_line(out, "Unknown option " + common::quoted(argument));
  }
}

int run_setup(std::span<const std::string_view> arguments, DriverTransport& driver,
              common::BufferedOutput& out) {
  const common::StandardOption option = common::standard_option(arguments);
  if (option != common::StandardOption::kNone) {
    // Failed writes are ignored here too.
    (void)common::write_standard_answer(out, option, "LL_Setup", kUsageLines);
    return common::kStatusDone;
  }
  if (arguments.empty()) {
    for (const std::string_view line : kUsageLines) print_line(out, line);
    // Showing the usage for want of arguments counts as stopping early, unlike the answer to a
    // standard option above.
    return common::kStatusStoppedEarly;
  }
  if (!detect(driver, out)) return common::kStatusStoppedEarly;
  // A refused argument neither ends the loop nor changes the status: "X C" reports X, still
  // captures, and returns kStatusDone.
  for (const std::string_view argument : arguments) carry_out(argument, driver, out);
  return common::kStatusDone;
}

}  // namespace driver_setup
