#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/posix/calls.h"
#include "os/process.h"

namespace os {
namespace {

void close_between(unsigned first, unsigned last) {
  if (first > last) return;
  if (posix_calls::close_range_at_once(first, last)) return;
  // One by one, up to the open-files limit.
  rlimit limit{};
  const unsigned most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1u << 20))
                            : 1u << 16;
  for (unsigned fd = first; fd <= last && fd < most; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Started start_background() {
  const pid_t pid = ::fork();
  if (pid < 0) return {false, error_number(errno)};
  if (pid > 0) return {false, 0};
  ::setsid();
  if (::chdir("/") != 0) return {true, error_number(errno)};
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) return {true, error_number(errno)};
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
  if (null_fd > 2) ::close(null_fd);
  return {true, 0};
}

BackgroundCopy start_copy_in_background(const std::vector<std::string>&) {
  return {Descriptor(), Descriptor(), kOtherFailure};
}

int exit_status_of(Descriptor) {
  return kOtherFailure;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::vector<std::string> command_tail_pieces(int argc, char** argv) {
  return program_arguments(argc, argv);
}

void exit_process(int status) {
  ::_exit(status);
}

void close_other_descriptors(std::span<const Descriptor> keep) {
  std::vector<int> kept;
  for (const Descriptor descriptor : keep) {
    if (descriptor.native() >= 3) kept.push_back(descriptor.native());
  }
  std::sort(kept.begin(), kept.end());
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
