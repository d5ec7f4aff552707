#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "os/background.h"

namespace os {

Started start_background() {
  const pid_t pid = ::fork();
  if (pid < 0) return {false, error_number(errno)};
  if (pid > 0) return {false, 0};
  ::setsid();
  if (::chdir("/") != 0) return {true, error_number(errno)};
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) return {true, error_number(errno)};
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
  if (null_fd > 2) ::close(null_fd);
  return {true, 0};
}

BackgroundCopy start_copy_in_background(const std::vector<std::string>&) {
  return {Descriptor(), Descriptor(), kOtherFailure};
}

int exit_status_of(Descriptor) {
  return kOtherFailure;
}

}  // namespace os
