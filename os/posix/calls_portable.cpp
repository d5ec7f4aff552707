// The calls in calls.h as any POSIX system can make them, for systems without Linux's
// own. Where POSIX has no way at all (the user at the other end of a socket), the answer is
// the safe one: not known, so the peer is refused.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/posix/calls.h"
#include "os/posix/signal_state.h"

namespace os::posix {
namespace {

// fd made non-blocking and closed on exec, or closed and -1 with errno.
int prepared(int fd) {
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

int status_of(int fd, struct stat& info) {
  return ::fstat(fd, &info);
}

int new_pipe(int ends[2]) {
  if (::pipe(ends) != 0) return -1;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) {
      const int saved = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      errno = saved;
      return -1;
    }
  }
  return 0;
}

int new_local_socket() {
  return prepared(::socket(AF_UNIX, SOCK_STREAM, 0));
}

int accept_connection(int listening) {
  return prepared(::accept(listening, nullptr, nullptr));
}

std::optional<unsigned> peer_user(int) {
  return std::nullopt;
}

// The sockets this layer makes are non-blocking already.
ssize_t receive_now(int connection, void* into, std::size_t size) {
  return ::recv(connection, into, size, 0);
}

ssize_t send_now(int connection, const void* bytes, std::size_t size) {
#ifdef MSG_NOSIGNAL
  return ::send(connection, bytes, size, MSG_NOSIGNAL);
#else
  return ::send(connection, bytes, size, 0);  // the resident program ignores SIGPIPE
#endif
}

int poll_letting_in_termination(pollfd* entries, nfds_t count, int timeout_ms) {
  fd_set readable;
  fd_set writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  int highest = -1;
  for (nfds_t i = 0; i < count; ++i) {
    const int fd = entries[i].fd;
    if (fd < 0 || fd >= FD_SETSIZE) continue;
    if (entries[i].events & POLLIN) FD_SET(fd, &readable);
    if (entries[i].events & POLLOUT) FD_SET(fd, &writable);
    if (fd > highest) highest = fd;
  }
  const sigset_t during_wait = mask_letting_in_termination();
  const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  const int ready = ::pselect(highest + 1, &readable, &writable, nullptr, &timeout, &during_wait);
  if (ready < 0) return ready;
  int entries_ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    const int fd = entries[i].fd;
    entries[i].revents = 0;
    if (fd < 0 || fd >= FD_SETSIZE) continue;
    if (FD_ISSET(fd, &readable)) entries[i].revents |= POLLIN;
    if (FD_ISSET(fd, &writable)) entries[i].revents |= POLLOUT;
    if (entries[i].revents != 0) ++entries_ready;
  }
  return entries_ready;
}

bool close_range_at_once(unsigned, unsigned) {
  return false;
}

std::optional<unsigned> uid_shown_for_hidden_root() {
  return std::nullopt;
}

}  // namespace os::posix
