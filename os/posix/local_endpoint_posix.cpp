#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "os/local_endpoint.h"
#include "os/posix/calls.h"
#include "os/posix/signal_state.h"

namespace os {
namespace {

Opened failed_open(int errno_value) {
  return {Descriptor(), error_number(errno_value)};
}

std::optional<sockaddr_un> address_of(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  if (length >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path, length + 1);
  return address;
}

Opened new_socket() {
  const int fd = posix::new_local_socket();
  if (fd < 0) return failed_open(errno);
  return above_standard_streams(Descriptor(fd));
}

// A peer gone before it read what this end sent: a send finds its end closed (EPIPE), or the
// system reports that it closed with bytes of ours unread (ECONNRESET). A peer that read all
// and then closed gives the end of the stream instead.
int connection_error(int errno_value) {
  if (errno_value == EPIPE || errno_value == ECONNRESET) return kHungUp;
  return error_number(errno_value);
}

int milliseconds_until(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for fd until deadline; 0 when ready, else kTimedOut or the failure.
int wait_one(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
    if (ready > 0) return 0;
    if (ready == 0) return kTimedOut;
    if (errno != EINTR) return error_number(errno);
  }
}

}  // namespace

bool fits_local_endpoint(const std::string& path) {
  return path.size() < sizeof(sockaddr_un::sun_path);
}

Opened listen_local(const char* path) {
  const std::optional<sockaddr_un> address = address_of(path);
  if (!address) return {Descriptor(), kPathNotFound};
  const Opened made = new_socket();
  if (made.error != 0) return made;
  const int fd = made.descriptor.native();
  // The umask takes bits from a socket's mode as from a file's; a connect needs write
  // permission, so the socket is made this user's to use whatever the umask. Only this user
  // can reach it in the private directory it lives in.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(path, 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const Opened failed = failed_open(errno);
    ::close(fd);
    return failed;
  }
  return made;
}

Opened listen_local(const char* path, Deadline) {
  return listen_local(path);
}

Opened accept_local(Descriptor listening) {
  for (;;) {
    const int fd = posix::accept_connection(listening.native());
    if (fd >= 0) return above_standard_streams(Descriptor(fd));
    if (errno != EINTR) return failed_open(errno);
  }
}

Opened connect_local(const char* path) {
  const std::optional<sockaddr_un> address = address_of(path);
  if (!address) return {Descriptor(), kPathNotFound};
  const Opened made = new_socket();
  if (made.error != 0) return made;
  const int fd = made.descriptor.native();
  // A Unix-domain connect completes at once or fails; with a full queue it fails (EAGAIN)
  // instead of waiting on a listener that does not accept.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    const Opened failed = failed_open(errno);
    ::close(fd);
    return failed;
  }
  return made;
}

Opened connect_local(const char* path, Deadline) {
  return connect_local(path);
}

bool peer_closed(Descriptor connection) {
  // Hung up in both directions: the peer closed its socket, not just its sending side, so
  // no answer can reach it. Never waits.
  pollfd entry{connection.native(), 0, 0};
  while (::poll(&entry, 1, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return (entry.revents & (POLLHUP | POLLERR)) != 0;
}

bool peer_is_me(Descriptor connection) {
  const std::optional<unsigned> peer = posix::peer_user(connection.native());
  return peer && *peer == ::getuid();
}

Transfer receive_some(Descriptor connection, std::span<std::uint8_t> into) {
  for (;;) {
    const ssize_t got = posix::receive_now(connection.native(), into.data(), into.size());
    if (got >= 0) return {static_cast<std::size_t>(got), 0};
    if (errno != EINTR) return {0, connection_error(errno)};
  }
}

Transfer send_some(Descriptor connection, std::span<const std::uint8_t> bytes) {
  for (;;) {
    const ssize_t put = posix::send_now(connection.native(), bytes.data(), bytes.size());
    if (put >= 0) return {static_cast<std::size_t>(put), 0};
    if (errno != EINTR) return {0, connection_error(errno)};
  }
}

Transfer send_before(Descriptor connection, std::span<const std::uint8_t> bytes,
                     Deadline deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const Transfer put = send_some(connection, bytes.subspan(done));
    if (put.error == kNotReady) {
      if (const int error = wait_one(connection.native(), POLLOUT, deadline)) return {done, error};
      continue;
    }
    if (put.error != 0) return {done, put.error};
    done += put.bytes;
  }
  return {done, 0};
}

Transfer receive_before(Descriptor connection, std::span<std::uint8_t> into, Deadline deadline) {
  std::size_t done = 0;
  while (done < into.size()) {
    const Transfer got = receive_some(connection, into.subspan(done));
    if (got.error == kNotReady) {
      if (const int error = wait_one(connection.native(), POLLIN, deadline)) return {done, error};
      continue;
    }
    if (got.error != 0) return {done, got.error};
    if (got.bytes == 0) return {done, kDiskReadError};
    done += got.bytes;
  }
  return {done, 0};
}

Outcome wait_for(std::span<Watch> watches, int timeout_ms) {
  std::vector<pollfd> entries;
  entries.reserve(watches.size());
  for (const Watch& watch : watches) {
    short events = 0;
    if (watch.want_read) events |= POLLIN;
    if (watch.want_write) events |= POLLOUT;
    entries.push_back({watch.descriptor.native(), events, 0});
  }
  const int ready = posix::poll_letting_in_termination(entries.data(), entries.size(), timeout_ms);
  if (ready < 0) return {errno == EINTR ? 0 : error_number(errno)};
  posix::let_in_pending_termination();
  for (std::size_t i = 0; i < watches.size(); ++i) {
    const short got = entries[i].revents;
    watches[i].readable = (got & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    watches[i].writable = (got & (POLLOUT | POLLERR)) != 0;
  }
  return {};
}

}  // namespace os
