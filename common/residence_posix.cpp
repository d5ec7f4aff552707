/*
 * Holds a flock or a place on /dev/null, and drops inherited descriptors. Both openers go through
 * above_standard_streams, and the caller owns what a success returns. close_other_descriptors has
 * close_between clear the gaps between kept numbers, so it must be told of a lock or spare already
 * taken.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "common/posix_calls.h"
#include "common/residence.h"

namespace os {
namespace {

void close_between(unsigned first, unsigned last) {
  if (first > last) return;
  if (posix_calls::close_range_at_once(first, last)) return;
  // One by one, up to the open-files limit.
  rlimit limit{};
  // A limit of 1024 tries up to 1023; an unlimited or unreadable one stops before 65536, a huge
  // one before 1048576.
  const unsigned most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1u << 20))
                            : 1u << 16;
  for (unsigned fd = first; fd <= last && fd < most; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

Opened take_lock(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {Descriptor(), error_number(errno)};
  const Opened moved = above_standard_streams(Descriptor(fd));
  if (moved.error != 0) return moved;
  const int lock_fd = moved.descriptor.native();
  while (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = error_number(errno);  // EWOULDBLOCK: kNotReady
    ::close(lock_fd);
    return {Descriptor(), error};
  }
  return moved;
}

void close_other_descriptors(std::span<const Descriptor> keep) {
  std::vector<int> kept;
  for (const Descriptor descriptor : keep) {
    if (descriptor.native() >= 3) kept.push_back(descriptor.native());
  }
  std::sort(kept.begin(), kept.end());
  // first is the lowest number not yet dealt with: keeping 5, 5 and 7 closes 3 to 4, skips the
  // second 5, closes 6, then everything from 8.
  unsigned first = 3;
  for (const int fd : kept) {
    if (static_cast<unsigned>(fd) > first) close_between(first, static_cast<unsigned>(fd) - 1);
    first = std::max(first, static_cast<unsigned>(fd) + 1);
  }
  close_between(first, ~0u);
}

Opened open_spare_descriptor() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {Descriptor(), error_number(errno)};
  return above_standard_streams(Descriptor(fd));
}

}  // namespace os
