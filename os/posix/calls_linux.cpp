// Linux's own forms of the calls in calls.h: one call where POSIX needs several, and
// no window in which a descriptor is inherited or a signal is missed.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/posix/calls.h"
#include "os/posix/signal_state.h"

namespace os::posix {

int status_of(int fd, struct stat& info) {
  return ::fstatat(fd, "", &info, AT_EMPTY_PATH);
}

int new_pipe(int ends[2]) {
  return ::pipe2(ends, O_CLOEXEC);
}

int new_local_socket() {
  return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

int accept_connection(int listening) {
  return ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

std::optional<unsigned> peer_user(int connection) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

ssize_t receive_now(int connection, void* into, std::size_t size) {
  return ::recv(connection, into, size, MSG_DONTWAIT);
}

ssize_t send_now(int connection, const void* bytes, std::size_t size) {
  return ::send(connection, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

int poll_letting_in_termination(pollfd* entries, nfds_t count, int timeout_ms) {
  const sigset_t during_wait = mask_letting_in_termination();
  const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  return ::ppoll(entries, count, &timeout, &during_wait);
}

bool close_range_at_once(unsigned first, unsigned last) {
  return ::close_range(first, last, 0) == 0;  // kernels before 5.9 have none
}

}  // namespace os::posix
