// Unix-domain stream sockets and the private directory their endpoint lives in: the only
// code that makes socket calls. Results as in common/os.h; kNotReady when a non-blocking
// call finds nothing to do yet, kTimedOut when a deadline passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "common/os.h"

namespace os {

using Deadline = std::chrono::steady_clock::time_point;

// Creates path with mode 0700; something already there by that name is no failure.
Result make_private_directory(const char* path);
// True when path itself (not a link to it) is a directory owned by this process's user
// with no permission bits for group or others.
bool is_private_directory(const char* path);
// True when path itself is a socket file.
bool is_socket_file(const char* path);
Result remove_file(const char* path);

// A non-blocking socket bound at path and listening.
Result listen_local(const char* path);
// The next waiting connection, non-blocking; kNotReady when none waits.
Result accept_local(int listen_fd);
// A non-blocking connection to the socket at path; a listener whose queue is full refuses.
Result connect_local(const char* path);
// The user at the other end as the kernel recorded it at connect or listen, if known.
std::optional<unsigned> peer_user_id(int fd);

// Moves what it can now: bytes moved, 0 when the peer has closed (receive), or kNotReady.
Result receive_some(int fd, std::span<std::uint8_t> into);
Result send_some(int fd, std::span<const std::uint8_t> bytes);

// All of bytes by deadline, else the failure or kTimedOut.
Result send_before(int fd, std::span<const std::uint8_t> bytes, Deadline deadline);
// Exactly into.size() bytes by deadline; a peer that closes first gives kDiskReadError.
Result receive_before(int fd, std::span<std::uint8_t> into, Deadline deadline);

struct Watch {
  int fd = -1;
  bool want_read = false;
  bool want_write = false;
  bool readable = false;  // filled by wait_for; also set on hang-up or error, so a read tells
  bool writable = false;
};

// Waits at most timeout_ms for a watch to become ready; value is how many are. SIGTERM and
// SIGINT (see catch_termination) are let in only here, so none is lost between two waits.
Result wait_for(std::span<Watch> watches, int timeout_ms);

}  // namespace os
