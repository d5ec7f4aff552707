/*
 * Wraps POSIX calls so that their failures come back as the programs' own error numbers. The
 * signal handlers only set flags; checked_break then turns a set break_flag into kBreak on the
 * results of most file calls, whether or not the call itself succeeded. Nothing clears the flags,
 * so a break persists until the process ends. Opened descriptors pass through
 * above_standard_streams, which keeps them off numbers 0 to 2. Reads and writes retry after EINTR
 * unless a break caused it.
 */
#include "common/os.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace os {
namespace {

struct ErrnoRow {
  int errno_value;
  int number;
};

// The one place where system errors become the numbers users script against.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, kFileNotFound},     {ENOTDIR, kPathNotFound},     {ENAMETOOLONG, kPathNotFound},
    {ELOOP, kPathNotFound},      {EMFILE, kTooManyOpenFiles},  {ENFILE, kTooManyOpenFiles},
    {EACCES, kAccessDenied},     {EPERM, kAccessDenied},       {EISDIR, kAccessDenied},
    {ETXTBSY, kAccessDenied},    {EBADF, kInvalidHandle},      {ENOSPC, kDiskWriteError},
    {EFBIG, kDiskWriteError},    {EDQUOT, kDiskWriteError},    {EROFS, kWriteProtected},
    {ENXIO, kDriveNotReady},     {ENODEV, kDriveNotReady},     {EAGAIN, kNotReady},
    {EINPROGRESS, kNotReady},    {ETIMEDOUT, kTimedOut},
};

// Handlers may run between any two instructions, so they do nothing but store to a volatile
// sig_atomic_t, a type written in one piece.
volatile std::sig_atomic_t break_flag = 0;
volatile std::sig_atomic_t termination_flag = 0;

extern "C" void on_break(int) { break_flag = 1; }
extern "C" void on_termination(int) { termination_flag = 1; }

Result failure(int errno_value) { return {0, error_number(errno_value)}; }

// The value is kept and only the error replaced, so a break also overrides a genuine failure.
Result checked_break(Result result) {
  if (break_flag) return {result.value, kBreak};
  return result;
}

}  // namespace

// Call it only after a failure: a value without a row, 0 included, becomes kHardwareFailure (162).
int error_number(int errno_value) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.errno_value == errno_value) return row.number;
  }
  return kHardwareFailure;
}

void catch_break() {
  struct sigaction action {};
  action.sa_handler = on_break;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read blocked on a terminal or pipe must return
  sigaction(SIGINT, &action, nullptr);
}

bool break_requested() { return break_flag != 0; }

// This takes over SIGINT from catch_break: afterwards Ctrl-C sets termination_flag, not
// break_flag, and the calls below no longer report kBreak for it.
void catch_termination() {
  struct sigaction action {};
  action.sa_handler = on_termination;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

bool termination_requested() { return termination_flag != 0; }

unsigned user_id() { return ::getuid(); }

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The system hands out the lowest free number, so a program started without standard output can
// get 1 from open. F_DUPFD_CLOEXEC copies it to the first free number from 3 up, and closing the
// original leaves 1 unused, so later writes to standard output fail.
Result above_standard_streams(int fd) {
  constexpr int kFirstFree = 3;
  if (fd >= kFirstFree) return {fd, 0};
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstFree);
  // Saved because close may change errno before the failed copy is reported.
  const int saved = errno;
  ::close(fd);
  if (moved < 0) return failure(saved);
  return {moved, 0};
}

Result open_read_write(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return checked_break(failure(errno));
  return checked_break(above_standard_streams(fd));
}

// A pending Ctrl-C is not reported here, unlike in the other two opens: the result tells only
// whether the file opened.
Result open_append(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return failure(errno);
  return above_standard_streams(fd);
}

Result create_truncate(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return checked_break(failure(errno));
  return checked_break(above_standard_streams(fd));
}

Result file_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return checked_break(failure(errno));
  return checked_break({static_cast<std::int64_t>(info.st_size), 0});
}

bool is_character_device(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode);
}

Result read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return checked_break({got, 0});
    if (errno != EINTR) return checked_break(failure(errno));
    if (break_flag) return {0, kBreak};
  }
}

// A pipe may deliver a record in several pieces, so short reads are added up; only a read of 0
// bytes before size is reached is an error, with the value telling how much arrived.
Result read_exact(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const Result got = read_some(fd, buffer + done, size - done);
    if (got.error != 0) return got;
    if (got.value == 0) return {static_cast<std::int64_t>(done), kDiskReadError};
    done += static_cast<std::size_t>(got.value);
  }
  return {static_cast<std::int64_t>(done), 0};
}

Result write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      // With break_flag set, EINTR falls through to the next line, where checked_break replaces
      // the mapped number with kBreak.
      if (errno == EINTR && !break_flag) continue;
      return checked_break(failure(errno));
    }
    if (put == 0) return checked_break({static_cast<std::int64_t>(done), kDiskWriteError});
    done += static_cast<std::size_t>(put);
  }
  return checked_break({static_cast<std::int64_t>(done), 0});
}

Result write_device(int fd, std::string_view bytes) {
  for (;;) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put >= 0) return checked_break({put, 0});
    if (errno != EINTR) return checked_break(failure(errno));
    if (break_flag) return {0, kBreak};
  }
}

Result close(int fd) {
  // On Linux the descriptor is already released when close returns EINTR, so this counts as
  // closed; a retry could hit a number reused since.
  if (::close(fd) != 0 && errno != EINTR) return checked_break(failure(errno));
  return checked_break({0, 0});
}

Result start_background() {
  const pid_t pid = ::fork();
  if (pid < 0) return failure(errno);
  // The starter gets the new process's id as the value, while the background copy goes on below
  // and returns 0.
  if (pid > 0) return {pid, 0};
  ::setsid();
  if (::chdir("/") != 0) return failure(errno);
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) return failure(errno);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
  // If null_fd itself landed on 0 to 2 it is now one of the standard streams and must stay open.
  if (null_fd > 2) ::close(null_fd);
  return {0, 0};
}

// _exit runs no atexit handlers and flushes no stdio buffers, so buffered output must be written
// beforehand.
void exit_process(int status) { ::_exit(status); }

}  // namespace os
