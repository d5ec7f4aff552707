// Files and standard streams on POSIX.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "os/os.h"
#include "os/posix/calls.h"
#include "os/posix/link_rule.h"
#include "os/posix/path_rule.h"
#include "os/posix/signal_state.h"
#include "os/signals.h"

namespace os {
namespace {

template <typename Result>
Result checked_break(Result result) {
  if (break_requested()) result.error = kBreak;
  return result;
}

Opened failed_open(int errno_value) {
  return {Descriptor(), error_number(errno_value)};
}

// True when the Ctrl-C came after flag_before was taken: a call made by the failure stop
// after it (the flush) still goes on until a second one ends the run.
bool broke_since(std::sig_atomic_t flag_before) {
  return posix::breaks_seen() != flag_before;
}

// Waits until fd is ready for events; 0, or the error number (kBreak after a Ctrl-C since
// flag_before).
int wait_ready(int fd, short events, std::sig_atomic_t flag_before) {
  for (;;) {
    pollfd entry{fd, events, 0};
    if (::poll(&entry, 1, -1) >= 0) return 0;
    if (errno != EINTR) return error_number(errno);
    if (broke_since(flag_before)) return kBreak;
  }
}

bool is_would_block(int errno_value) {
  return errno_value == EAGAIN || errno_value == EWOULDBLOCK;
}

bool same_file(int a, int b) {
  struct stat first {};
  struct stat second {};
  return posix::status_of(a, first) == 0 && posix::status_of(b, second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Hands over bytes until all are taken, waiting for a descriptor that is not ready. A
// Ctrl-C that comes meanwhile ends it, even one that finds a write under way and lets it hand
// over part (a pipe takes what fits, then waits): otherwise the loop would go on to wait
// again as if none had come. A write that takes nothing is kDiskWriteError, or, for a device
// (taking_none_ends), the end with no failure.
Transfer hand_over(Descriptor descriptor, std::string_view bytes, bool taking_none_ends) {
  const int fd = descriptor.native();
  const std::sig_atomic_t flag_before = posix::breaks_seen();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR && !broke_since(flag_before)) continue;
      if (is_would_block(errno)) {
        if (const int error = wait_ready(fd, POLLOUT, flag_before)) return {done, error};
        continue;
      }
      return checked_break(Transfer{done, error_number(errno)});
    }
    if (put == 0) return checked_break(Transfer{done, taking_none_ends ? 0 : kDiskWriteError});
    done += static_cast<std::size_t>(put);
    if (broke_since(flag_before)) return {done, kBreak};
  }
  return checked_break(Transfer{done, 0});
}

}  // namespace

Opened open_read_write(const char* path) {
  const int fd = posix::open_following_safe_links(path, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return checked_break(failed_open(errno));
  return checked_break(above_standard_streams(Descriptor(fd)));
}

Opened open_append_without_waiting(const char* path) {
  const int fd =
      posix::open_checked_path(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return failed_open(errno);
  return above_standard_streams(Descriptor(fd));
}

Opened create_truncate(const char* path, Descriptor distinct_from) {
  // Write-only: a FIFO whose reader leaves must fail the next write, not fill up with no end.
  // Emptied only once it is known not to be distinct_from.
  const int fd = posix::open_following_safe_links(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return checked_break(failed_open(errno));
  const Opened moved = above_standard_streams(Descriptor(fd));
  if (moved.error != 0) return checked_break(moved);
  const int list_fd = moved.descriptor.native();
  int error = 0;
  struct stat info {};
  if (distinct_from.valid() && same_file(list_fd, distinct_from.native())) {
    error = kAccessDenied;
  } else if (posix::status_of(list_fd, info) == 0 && S_ISREG(info.st_mode) && info.st_size != 0 &&
             ::ftruncate(list_fd, 0) != 0) {
    error = error_number(errno);
  }
  if (error != 0) {
    ::close(list_fd);
    return checked_break(Opened{Descriptor(), error});
  }
  return checked_break(moved);
}

FileSize file_size(Descriptor descriptor) {
  struct stat info {};
  if (::fstat(descriptor.native(), &info) != 0) {
    return checked_break(FileSize{0, error_number(errno)});
  }
  return checked_break(FileSize{static_cast<std::int64_t>(info.st_size), 0});
}

bool is_character_device(Descriptor descriptor) {
  struct stat info {};
  return ::fstat(descriptor.native(), &info) == 0 && S_ISCHR(info.st_mode);
}

Transfer read_some(Descriptor descriptor, char* buffer, std::size_t size) {
  const int fd = descriptor.native();
  const std::sig_atomic_t flag_before = posix::breaks_seen();
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return checked_break(Transfer{static_cast<std::size_t>(got), 0});
    if (is_would_block(errno)) {
      if (const int error = wait_ready(fd, POLLIN, flag_before)) return {0, error};
      continue;
    }
    if (errno != EINTR) return checked_break(Transfer{0, error_number(errno)});
    if (break_requested()) return {0, kBreak};
  }
}

Transfer write_all(Descriptor descriptor, std::string_view bytes) {
  return hand_over(descriptor, bytes, false);
}

Transfer write_device(Descriptor descriptor, std::string_view bytes) {
  return hand_over(descriptor, bytes, true);
}

Transfer write_without_waiting(Descriptor descriptor, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(descriptor.native(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return {done, error_number(errno)};
    if (put == 0) return {done, kDiskWriteError};
    done += static_cast<std::size_t>(put);
  }
  return {done, 0};
}

Transfer write_if_ready(Descriptor descriptor, std::string_view bytes) {
  // A descriptor with room for a write at all has room for a line: a pipe a free page, a
  // terminal at least 256 characters.
  pollfd entry{descriptor.native(), POLLOUT, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, 0);
    if (ready > 0 && (entry.revents & POLLOUT) != 0) break;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {0, error_number(errno)};
    return {0, (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ? kDiskWriteError : kNotReady};
  }
  return write_without_waiting(descriptor, bytes);
}

Outcome close(Descriptor descriptor) {
  if (::close(descriptor.native()) != 0 && errno != EINTR) {
    return checked_break(Outcome{error_number(errno)});
  }
  return checked_break(Outcome{});
}

}  // namespace os
