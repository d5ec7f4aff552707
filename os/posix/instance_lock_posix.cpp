/*
 * Takes an exclusive flock on a file that must already exist and must not be a link, and hands
 * back the descriptor that holds it. A lock held elsewhere fails at once instead of waiting.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "os/instance_lock.h"

namespace os {

Opened take_lock(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {Descriptor(), error_number(errno)};
  // Moved before locking, so that the descriptor locked is the one returned.
  const Opened moved = above_standard_streams(Descriptor(fd));
  if (moved.error != 0) return moved;
  const int lock_fd = moved.descriptor.native();
  while (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = error_number(errno);  // EWOULDBLOCK: kNotReady
    ::close(lock_fd);
    return {Descriptor(), error};
  }
  return moved;
}

void release_lock(Descriptor descriptor) {
  ::flock(descriptor.native(), LOCK_UN);
  ::close(descriptor.native());
}

}  // namespace os
