// Linux's own forms of the calls in calls.h: one call where POSIX needs several, and
// no window in which a descriptor is inherited or a signal is missed.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "os/posix/calls.h"
#include "os/posix/signal_state.h"
#include "os/posix/whole_file.h"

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

std::optional<unsigned> uid_shown_for_hidden_root() {
  // Each line maps a range of this namespace's uids onto its parent's: root is hidden when no
  // range takes in the parent's uid 0. Where the map cannot be read (no /proc), root is taken
  // as root: then root's files, if they show otherwise, are refused as another user's.
  const std::string map = whole_file("/proc/self/uid_map");
  if (map.empty()) return std::nullopt;
  std::size_t at = 0;
  while (at < map.size()) {
    unsigned long inside = 0;
    unsigned long outside = 0;
    unsigned long count = 0;
    const std::size_t end = map.find('\n', at);
    const std::string line = map.substr(at, end == std::string::npos ? end : end - at);
    if (std::sscanf(line.c_str(), "%lu %lu %lu", &inside, &outside, &count) == 3 && outside == 0 &&
        count > 0) {
      return std::nullopt;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  const std::string overflow = whole_file("/proc/sys/kernel/overflowuid");
  unsigned long uid = 65534;
  std::sscanf(overflow.c_str(), "%lu", &uid);
  return static_cast<unsigned>(uid);
}

}  // namespace os::posix
