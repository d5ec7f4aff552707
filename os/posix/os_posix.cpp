#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "os/os.h"
#include "os/posix/calls.h"
#include "os/posix/link_rule.h"
#include "os/signals.h"

namespace os {
namespace {

struct ErrnoRow {
  int errno_value;
  int number;
};

// The one place where system errors become the numbers users script against.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, kFileNotFound},  {ENOTDIR, kPathNotFound},    {ENAMETOOLONG, kPathNotFound},
    {ELOOP, kPathNotFound},   {EMFILE, kTooManyOpenFiles}, {ENFILE, kTooManyOpenFiles},
    {EACCES, kAccessDenied},  {EPERM, kAccessDenied},      {EISDIR, kAccessDenied},
    {ETXTBSY, kAccessDenied}, {EBADF, kInvalidHandle},     {ENOSPC, kDiskWriteError},
    {EFBIG, kDiskWriteError}, {EDQUOT, kDiskWriteError},   {EROFS, kWriteProtected},
    {ENXIO, kDriveNotReady},  {ENODEV, kDriveNotReady},    {EAGAIN, kNotReady},
    {EINPROGRESS, kNotReady}, {ETIMEDOUT, kTimedOut},
};

volatile std::sig_atomic_t break_flag = 0;
volatile std::sig_atomic_t termination_flag = 0;

// The first Ctrl-C asks for the failure stop; a second one ends the run at once, wherever it
// finds it (a flush that cannot go out, say).
extern "C" void on_break(int) {
  if (break_flag) ::_exit(kBreak);
  break_flag = 1;
}
extern "C" void on_termination(int) {
  termination_flag = 1;
}

template <typename Result>
Result checked_break(Result result) {
  if (break_flag) result.error = kBreak;
  return result;
}

Opened failed_open(int errno_value) {
  return {Descriptor(), error_number(errno_value)};
}

// Installs handler for signal_number, unless it is SIGINT or SIGHUP and was ignored at
// start: a shell starts a script's background jobs so, and nohup its commands, and they are
// meant to outlive a Ctrl-C or a closed terminal.
void catch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read blocked on a terminal or pipe must return
  struct sigaction before {};
  if ((signal_number == SIGINT || signal_number == SIGHUP) &&
      sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
    return;
  }
  sigaction(signal_number, &action, nullptr);
}

void ignore_signal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// True when the Ctrl-C came after flag_before was taken: a call made by the failure stop
// after it (the flush) still goes on until a second one ends the run.
bool broke_since(std::sig_atomic_t flag_before) {
  return break_flag != flag_before;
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

// The directory part of path, "." when it has none.
std::string directory_of(const char* path) {
  const std::string text(path);
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return text.substr(0, slash);
}

// 0 when the link at path may be followed, else the errno that refuses it; see
// posix/link_rule.h.
int check_link(const char* path, const struct stat& link) {
  if (link.st_uid == ::geteuid()) return 0;
  struct stat directory {};
  if (::stat(directory_of(path).c_str(), &directory) != 0) return errno;
  const bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
  if (!shared || link.st_uid == directory.st_uid) return 0;
  return EACCES;
}

}  // namespace

// Without following first: a name that is no link is opened as it is; a link is checked,
// then followed. A link of this user or the directory's owner cannot be swapped under us in a
// sticky directory, so the check holds for the open.
int posix::open_following_safe_links(const char* path, int flags, mode_t mode) {
  const int fd = ::open(path, flags | O_NOFOLLOW, mode);
  if (fd >= 0 || errno != ELOOP) return fd;
  struct stat link {};
  if (::lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) {
    errno = ELOOP;  // a loop further up the path
    return -1;
  }
  if (const int refused = check_link(path, link)) {
    errno = refused;
    return -1;
  }
  return ::open(path, flags, mode);
}

namespace {

bool same_file(int a, int b) {
  struct stat first {};
  struct stat second {};
  return posix_calls::status_of(a, first) == 0 && posix_calls::status_of(b, second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Hands over bytes until all are taken, waiting for a descriptor that is not ready. A
// Ctrl-C that comes meanwhile ends it, even one that finds a write under way and lets it hand
// over part (a pipe takes what fits, then waits): otherwise the loop would go on to wait
// again as if none had come. A write that takes nothing is kDiskWriteError, or, for a device
// (taking_none_ends), the end with no failure.
Transfer hand_over(Descriptor descriptor, std::string_view bytes, bool taking_none_ends) {
  const int fd = descriptor.native();
  const std::sig_atomic_t flag_before = break_flag;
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

int error_number(int errno_value) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.errno_value == errno_value) return row.number;
  }
  return kOtherFailure;
}

void catch_break() {
  catch_signal(SIGINT, on_break);
}

bool break_requested() {
  return break_flag != 0;
}

void catch_termination() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal_number : posix_calls::kTerminationSignals) {
    catch_signal(signal_number, on_termination);
    sigaddset(&blocked, signal_number);
  }
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

bool termination_requested() {
  return termination_flag != 0;
}

void ignore_broken_pipe() {
  ignore_signal(SIGPIPE);
}

void ignore_file_size_signal() {
  ignore_signal(SIGXFSZ);
}

Opened above_standard_streams(Descriptor descriptor) {
  constexpr int kFirstFree = 3;
  const int fd = descriptor.native();
  if (fd >= kFirstFree) return {descriptor, 0};
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstFree);
  const int saved = errno;
  ::close(fd);
  if (moved < 0) return failed_open(saved);
  return {Descriptor(moved), 0};
}

Opened open_read_write(const char* path) {
  const int fd = posix::open_following_safe_links(path, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return checked_break(failed_open(errno));
  return checked_break(above_standard_streams(Descriptor(fd)));
}

Opened open_append_without_waiting(const char* path) {
  const int fd = posix::open_following_safe_links(
      path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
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
  } else if (posix_calls::status_of(list_fd, info) == 0 && S_ISREG(info.st_mode) &&
             info.st_size != 0 && ::ftruncate(list_fd, 0) != 0) {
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
  const std::sig_atomic_t flag_before = break_flag;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return checked_break(Transfer{static_cast<std::size_t>(got), 0});
    if (is_would_block(errno)) {
      if (const int error = wait_ready(fd, POLLIN, flag_before)) return {0, error};
      continue;
    }
    if (errno != EINTR) return checked_break(Transfer{0, error_number(errno)});
    if (break_flag) return {0, kBreak};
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

Outcome close(Descriptor descriptor) {
  if (::close(descriptor.native()) != 0 && errno != EINTR) {
    return checked_break(Outcome{error_number(errno)});
  }
  return checked_break(Outcome{});
}

}  // namespace os
