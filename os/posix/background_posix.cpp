/*
 * Moves the program into the background with a fork, keeping a pipe between the two processes. The
 * parent gets the reading end as its report, while the child's standard error becomes the writing
 * end. end_report finishes either side: the child points standard error at the null device, which
 * lets go of the pipe, and the parent closes its end. Starting a separate copy is not done here,
 * so those functions just return failures.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "os/background.h"
#include "os/posix/calls.h"

namespace os {

Started start_background() {
  int ends[2];
  if (posix::new_pipe(ends) != 0) return {false, error_number(errno), Descriptor()};
  // If the program was started with a standard stream closed, an end could land on 0 to 2, where
  // the dup2 calls below would overwrite it.
  const Opened reading = above_standard_streams(Descriptor(ends[0]));
  const Opened writing = above_standard_streams(Descriptor(ends[1]));
  if (reading.error != 0 || writing.error != 0) {
    if (reading.error == 0) ::close(reading.descriptor.native());
    if (writing.error == 0) ::close(writing.descriptor.native());
    return {false, reading.error != 0 ? reading.error : writing.error, Descriptor()};
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = error_number(errno);
    ::close(reading.descriptor.native());
    ::close(writing.descriptor.native());
    return {false, error, Descriptor()};
  }
  // The parent must drop its writing end, or reading the report would never reach the end of the
  // stream.
  if (pid > 0) {
    ::close(writing.descriptor.native());
    return {false, 0, reading.descriptor};
  }
  ::close(reading.descriptor.native());
  ::setsid();
  const int null_fd = ::open("/dev/null", O_RDWR);
  // From here on failures belong to the child, and go with the descriptor that leads to the
  // parent: the pipe's end now, standard error after the dup2 calls.
  if (null_fd < 0) return {true, error_number(errno), writing.descriptor};
  ::dup2(null_fd, 0);
  ::dup2(null_fd, 1);
  ::dup2(writing.descriptor.native(), 2);
  ::close(writing.descriptor.native());
  // A number up to 2 is itself one of the streams just set up.
  if (null_fd > 2) ::close(null_fd);
  if (::chdir("/") != 0) return {true, error_number(errno), kStandardError};
  return {true, 0, kStandardError};
}

void end_report(const Started& started) {
  if (started.in_background && started.report == kStandardError) {
    ::dup2(0, 2);  // the null device
  } else if (started.report.valid()) {
    ::close(started.report.native());
  }
}

bool is_background_copy() {
  return false;
}

BackgroundCopy start_copy_in_background(const std::vector<std::string>&) {
  return {Descriptor(), Descriptor(), kOtherFailure};
}

int exit_status_of(Descriptor) {
  return kOtherFailure;
}

}  // namespace os
