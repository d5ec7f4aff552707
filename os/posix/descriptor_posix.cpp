/*
 * Keeps descriptors clear of the standard streams and closes those not wanted.
 * above_standard_streams takes over what it is given: on a move or a failure the original is
 * closed, so callers must go on with the returned descriptor only. close_other_descriptors walks
 * the sorted list of kept descriptors and has close_between close each gap.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "os/descriptor.h"
#include "os/posix/calls.h"

namespace os {
namespace {

void close_between(unsigned first, unsigned last) {
  if (first > last) return;
  if (posix::close_range_at_once(first, last)) return;
  // One by one, up to the open-files limit.
  rlimit limit{};
  // Bounds the loop, since last may be the highest unsigned value. A limit of 1024 stops it after
  // 1023; an unknown or infinite one counts as 65536.
  const unsigned most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1u << 20))
                            : 1u << 16;
  for (unsigned fd = first; fd <= last && fd < most; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

Opened above_standard_streams(Descriptor descriptor) {
  constexpr int kFirstFree = 3;
  const int fd = descriptor.native();
  if (fd >= kFirstFree) return {descriptor, 0};
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstFree);
  // Saved because close may change errno.
  const int saved = errno;
  ::close(fd);
  if (moved < 0) return {Descriptor(), error_number(saved)};
  return {Descriptor(moved), 0};
}

void close_other_descriptors(std::span<const Descriptor> keep) {
  std::vector<int> kept;
  for (const Descriptor descriptor : keep) {
    if (descriptor.native() >= 3) kept.push_back(descriptor.native());
  }
  std::sort(kept.begin(), kept.end());
  // Keeping 5 and 9 closes 3 to 4, 6 to 8, then 10 upwards. A duplicate finds first already past
  // it and closes nothing.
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
