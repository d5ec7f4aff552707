/*
 * Takes a lock or a spare descriptor, passing each through above_standard_streams to keep 0, 1 and
 * 2 free, and closes what was inherited. The sweep spares only the standard three and what keep
 * lists, so a lock or spare taken before it must be listed there. Failures come back as a Result
 * built from errno.
 */
#include "common/residence.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace os {
namespace {

Result failure(int errno_value) { return {0, error_number(errno_value)}; }

void close_between(unsigned first, unsigned last) {
  if (first > last) return;
  if (::close_range(first, last, 0) == 0) return;
  // Kernels without close_range: one by one, up to the open-files limit.
  rlimit limit{};
  const unsigned most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1u << 20))
                            : 1u << 16;
  // With last at ~0u, fd <= last always holds, so most is what ends the loop.
  for (unsigned fd = first; fd <= last && fd < most; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

Result take_lock(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  const Result moved = above_standard_streams(fd);
  if (moved.error != 0) return moved;
  const int lock_fd = static_cast<int>(moved.value);
  while (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Read errno before close, which may overwrite it.
    const Result failed = failure(errno);  // EWOULDBLOCK: kNotReady
    ::close(lock_fd);
    return failed;
  }
  return moved;
}

void close_other_descriptors(std::span<const int> keep) {
  std::vector<int> kept(keep.begin(), keep.end());
  // Negative numbers must go too: cast to unsigned, -1 would have the sweep close nearly
  // everything from 3 up, kept ones included.
  std::erase_if(kept, [](int fd) { return fd < 3; });
  std::sort(kept.begin(), kept.end());
  unsigned first = 3;
  for (const int fd : kept) {
    if (static_cast<unsigned>(fd) > first) close_between(first, static_cast<unsigned>(fd) - 1);
    first = std::max(first, static_cast<unsigned>(fd) + 1);
  }
  close_between(first, ~0u);
}

Result open_spare_descriptor() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  return above_standard_streams(fd);
}

}  // namespace os
