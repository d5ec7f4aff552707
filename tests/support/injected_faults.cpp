/*
 * Stands between the program and four system calls, so that one chosen call can fail or move fewer
 * bytes. inject_fault fills a single slot, each wrapper asks take_fault whether its call matches,
 * and a match empties the slot before the wrapper acts. Arming again replaces a fault still
 * waiting and clears the fired flag.
 */
#include "tests/support/injected_faults.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

extern "C" {
// ld --wrap=read binds calls to read to __wrap_read, and __real_read to the libc function; the
// other three work alike.
int __real_fstat(int fd, struct stat* info);
ssize_t __real_read(int fd, void* buffer, std::size_t size);
ssize_t __real_write(int fd, const void* bytes, std::size_t size);
int __real_close(int fd);
}

namespace test_support {
namespace {

std::optional<Fault> armed;
bool fired = false;

// Base name of what fd refers to, as /proc shows it.
std::string file_name_of(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = ::readlink(link.c_str(), target, sizeof target);
  if (size <= 0) return {};
  const std::string_view path(target, static_cast<std::size_t>(size));
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a name such as pipe:[77] is kept
  // whole.
  return std::string(path.substr(path.rfind('/') + 1));
}

// The armed fault when it matches this call, now disarmed.
std::optional<Fault> take_fault(SystemCall call, int fd) {
  // Cheapest test first: with nothing armed, no /proc link is read.
  if (!armed || armed->call != call || file_name_of(fd) != armed->file_name) return std::nullopt;
  std::optional<Fault> fault = armed;
  armed.reset();
  fired = true;
  return fault;
}

}  // namespace

void inject_fault(const Fault& fault) {
  armed = fault;
  fired = false;
}

bool fault_fired() {
  return fired;
}

}  // namespace test_support

using test_support::SystemCall;

extern "C" {

int __wrap_fstat(int fd, struct stat* info) {
  if (const auto fault = test_support::take_fault(SystemCall::kFstat, fd)) {
    errno = fault->errno_value;
    return -1;
  }
  return __real_fstat(fd, info);
}

ssize_t __wrap_read(int fd, void* buffer, std::size_t size) {
  if (const auto fault = test_support::take_fault(SystemCall::kRead, fd)) {
    // An errno of 0 means a short transfer: with short_count 10, a read of 100 bytes asks for 10.
    if (fault->errno_value == 0)
      return __real_read(fd, buffer, std::min(size, fault->short_count.value_or(size)));
    errno = fault->errno_value;
    return -1;
  }
  return __real_read(fd, buffer, size);
}

ssize_t __wrap_write(int fd, const void* bytes, std::size_t size) {
  if (const auto fault = test_support::take_fault(SystemCall::kWrite, fd)) {
    if (fault->errno_value == 0)
      return __real_write(fd, bytes, std::min(size, fault->short_count.value_or(size)));
    errno = fault->errno_value;
    return -1;
  }
  return __real_write(fd, bytes, size);
}

// Like a close that reports a deferred write error, the descriptor is gone all the same.
int __wrap_close(int fd) {
  if (const auto fault = test_support::take_fault(SystemCall::kClose, fd)) {
    __real_close(fd);
    // Set after the real close, which may change errno itself.
    errno = fault->errno_value;
    return -1;
  }
  return __real_close(fd);
}

}  // extern "C"
