/*
 * Sets up Unix-domain stream sockets and moves bytes over them without blocking in the calls
 * themselves. Listening and connecting share address_of and new_socket, and accepted connections
 * get the same non-blocking, close-on-exec flags. receive_some and send_some move what they can at
 * once; receive_before and send_before loop over them and sleep in wait_one only after kNotReady.
 * wait_for instead watches several descriptors and is where blocked termination signals get
 * through. System errors pass through error_number, so callers compare against the os constants,
 * not errno.
 */
#include "common/local_socket.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace os {
namespace {

Result failure(int errno_value) {
  return {0, error_number(errno_value)};
}

// The path must fit with its terminating zero, hence >= and the copy of length + 1: with a
// 108-byte sun_path, 107 characters is the longest accepted. A longer path gives nullopt, never a
// truncated address that would name another file.
std::optional<sockaddr_un> address_of(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  if (length >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path, length + 1);
  return address;
}

Result new_socket() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return failure(errno);
  return above_standard_streams(fd);
}

// A passed deadline gives 0, because poll takes a negative timeout as "wait forever". Fractions
// are cut off: 0.9 ms left also gives 0, which makes poll check once and return.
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
    // A hang-up or error also counts as ready, so the send or receive that follows reports what
    // happened. After EINTR the loop recomputes the time left, so signals do not extend the
    // deadline.
    if (ready > 0) return 0;
    if (ready == 0) return kTimedOut;
    if (errno != EINTR) return error_number(errno);
  }
}

}  // namespace

// EEXIST says nothing about what is there or who owns it; is_private_directory answers that.
Result make_private_directory(const char* path) {
  if (::mkdir(path, 0700) != 0 && errno != EEXIST) return failure(errno);
  return {0, 0};
}

bool is_private_directory(const char* path) {
  struct stat info {};
  // The mask 077 covers group and other bits: mode 0700 passes, while 0750 leaves 050 and is
  // refused. lstat does not follow a final link, so a link to a suitable directory is refused too.
  return ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

bool is_socket_file(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 && S_ISSOCK(info.st_mode);
}

Result remove_file(const char* path) {
  if (::unlink(path) != 0) return failure(errno);
  return {0, 0};
}

// A file already at path makes bind fail with EADDRINUSE, which has no row in the error table and
// so comes back as kHardwareFailure. A leftover socket file has to be removed before this call.
Result listen_local(const char* path) {
  const std::optional<sockaddr_un> address = address_of(path);
  if (!address) return {0, kPathNotFound};
  const Result made = new_socket();
  if (made.error != 0) return made;
  const int fd = static_cast<int>(made.value);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    // Read errno before close, which may overwrite it.
    const Result failed = failure(errno);
    ::close(fd);
    return failed;
  }
  return {fd, 0};
}

Result accept_local(int listen_fd) {
  for (;;) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return above_standard_streams(fd);
    if (errno != EINTR) return failure(errno);
  }
}

Result connect_local(const char* path) {
  const std::optional<sockaddr_un> address = address_of(path);
  if (!address) return {0, kPathNotFound};
  const Result made = new_socket();
  if (made.error != 0) return made;
  const int fd = static_cast<int>(made.value);
  // A Unix-domain connect completes at once or fails; with a full queue it fails (EAGAIN)
  // instead of waiting on a listener that does not accept.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    const Result failed = failure(errno);
    ::close(fd);
    return failed;
  }
  return {fd, 0};
}

std::optional<unsigned> peer_user_id(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

Result receive_some(int fd, std::span<std::uint8_t> into) {
  for (;;) {
    const ssize_t got = ::recv(fd, into.data(), into.size(), MSG_DONTWAIT);
    if (got >= 0) return {got, 0};
    if (errno != EINTR) return failure(errno);
  }
}

Result send_some(int fd, std::span<const std::uint8_t> bytes) {
  for (;;) {
    // MSG_NOSIGNAL: a peer that has gone is a failed send, not a SIGPIPE.
    const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put >= 0) return {put, 0};
    if (errno != EINTR) return failure(errno);
  }
}

// The deadline matters only when the socket is not ready: bytes it can take at once are sent even
// if the deadline has passed. A partial send advances done, and the next round offers just the
// remainder.
Result send_before(int fd, std::span<const std::uint8_t> bytes, Deadline deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const Result put = send_some(fd, bytes.subspan(done));
    if (put.error == kNotReady) {
      if (const int error = wait_one(fd, POLLOUT, deadline)) return {0, error};
      continue;
    }
    if (put.error != 0) return put;
    done += static_cast<std::size_t>(put.value);
  }
  return {static_cast<std::int64_t>(done), 0};
}

Result receive_before(int fd, std::span<std::uint8_t> into, Deadline deadline) {
  std::size_t done = 0;
  while (done < into.size()) {
    const Result got = receive_some(fd, into.subspan(done));
    if (got.error == kNotReady) {
      if (const int error = wait_one(fd, POLLIN, deadline)) return {0, error};
      continue;
    }
    if (got.error != 0) return got;
    // Zero bytes here means the peer closed, since into.subspan(done) is never empty inside the
    // loop.
    if (got.value == 0) return {static_cast<std::int64_t>(done), kDiskReadError};
    done += static_cast<std::size_t>(got.value);
  }
  return {static_cast<std::int64_t>(done), 0};
}

Result wait_for(std::span<Watch> watches, int timeout_ms) {
  std::vector<pollfd> entries;
  entries.reserve(watches.size());
  for (const Watch& watch : watches) {
    short events = 0;
    if (watch.want_read) events |= POLLIN;
    if (watch.want_write) events |= POLLOUT;
    entries.push_back({watch.fd, events, 0});
  }
  sigset_t during_wait;
  // With a null set this only reads the current mask; the copy then has the two signals unblocked.
  // ppoll swaps it in and waits as one atomic step, so a signal arriving just before the wait
  // still interrupts it.
  sigprocmask(SIG_BLOCK, nullptr, &during_wait);
  sigdelset(&during_wait, SIGTERM);
  sigdelset(&during_wait, SIGINT);
  // Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500000000 ns.
  const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  const int ready = ::ppoll(entries.data(), entries.size(), &timeout, &during_wait);
  // An interrupted wait is reported as nothing ready, not as a failure, and leaves readable and
  // writable as the caller had them.
  if (ready < 0) return errno == EINTR ? Result{0, 0} : failure(errno);
  for (std::size_t i = 0; i < watches.size(); ++i) {
    const short got = entries[i].revents;
    watches[i].readable = (got & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    watches[i].writable = (got & (POLLOUT | POLLERR)) != 0;
  }
  return {ready, 0};
}

}  // namespace os
