#include "common/arguments.h"
#include "common/output.h"
#include "driver_protocol/endpoint.h"
#include "driver_setup/setup_run.h"
#include "driver_setup/socket_transport.h"
#include "os/os.h"
#include "os/signals.h"

int main(int argc, char** argv) {
  // Failed writes to standard output are ignored; a reader that has gone must not stop the
  // run halfway through the driver's setup.
  os::ignore_broken_pipe();
  const common::Arguments arguments = common::program_arguments(argc, argv);
  driver_setup::SocketTransport driver(driver_protocol::this_users_endpoint());
  common::BufferedOutput out = common::open_line_output(os::kStandardOutput);
  return driver_setup::run_setup(arguments.words(), driver, out);
}
