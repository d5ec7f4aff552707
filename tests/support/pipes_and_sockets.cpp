/*
 * Pipe closes its own two descriptors, while bind_unix and listen_unix hand theirs to the caller.
 * listen_unix and leave_socket_file both build on bind_unix. Nothing here removes a socket file,
 * so binding the same path again fails until it is deleted.
 */
#include "tests/support/pipes_and_sockets.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace test_support {

Pipe::Pipe() {
  if (::pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
}

Pipe::~Pipe() {
  close_end(0);
  close_end(1);
}

void Pipe::close_end(int which) {
  if (ends_[which] >= 0) ::close(ends_[which]);
  // Marks the end as closed, so the destructor does not close a number since given to another
  // file.
  ends_[which] = -1;
}

std::string Pipe::drained() {
  // read reports the end only once no writer is left, and this object's own end counts as one.
  close_write_end();
  std::string text;
  char chunk[65536];
  for (ssize_t got; (got = ::read(ends_[0], chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

int bind_unix(const std::string& path) {
  sockaddr_un address{};
  // An equal length is refused too, as the closing NUL needs a byte.
  if (path.size() >= sizeof address.sun_path) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int listen_unix(const std::string& path, int backlog) {
  const int fd = bind_unix(path);
  if (fd >= 0 && ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool leave_socket_file(const std::string& path) {
  const int fd = bind_unix(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace test_support
