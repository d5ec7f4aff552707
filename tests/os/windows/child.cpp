// The other process some Windows tests need:
//   child lock PATH     takes the lock at PATH as another process of this user would, and
//                       exits with what that gave (0: taken, held until the exit);
//   child break         catches termination, sends Ctrl-Break to its own process group,
//                       waits with nothing but termination to end the wait, and exits 0
//                       when termination was requested; 101 when the event cannot be sent.
#include <windows.h>

#include <cstring>

#include "os/instance_lock.h"
#include "os/local_endpoint.h"
#include "os/signals.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "lock") == 0) return os::take_lock(argv[2]).error;
  if (argc == 2 && std::strcmp(argv[1], "break") == 0) {
    os::catch_termination();
    if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ::GetCurrentProcessId())) {
      return 101;  // no console that takes the event
    }
    if (os::wait_for({}, -1).error != 0) return 102;
    return os::termination_requested() ? 0 : 103;
  }
  return 100;
}
