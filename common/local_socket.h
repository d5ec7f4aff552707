// Unix-domain stream sockets and the private directory their endpoint lives in: the only
// code that makes socket calls. Results as in common/os.h; kNotReady when a non-blocking
// call finds nothing to do yet, kTimedOut when a deadline passes.
// On Windows the endpoint is a named pipe (\\.\pipe\...) that only this user may open: for
// such a name the directory calls below have nothing to do, and no file is ever left behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/os.h"

namespace os {

using Deadline = std::chrono::steady_clock::time_point;

// Where a program's endpoint may live. A runtime directory counts when only this user can
// make things in it: on POSIX an absolute path to a real directory of this user's with no
// group or other permissions. The per-user place is one only this user can use, named for
// the program and the user: on POSIX /tmp/NAME-UID.
bool is_users_runtime_directory(const std::string& path);
std::string per_user_place(std::string_view name);
// The place or endpoint called name inside place.
std::string place_in(const std::string& place, std::string_view name);

// Creates path with mode 0700; something already there by that name is no failure.
Outcome make_private_directory(const char* path);
// True when path itself (not a link to it) is a directory owned by this process's user
// with no permission bits for group or others.
bool is_private_directory(const char* path);
// True when path itself is a socket file.
bool is_socket_file(const char* path);
Outcome remove_file(const char* path);

// A non-blocking socket bound at path and listening.
Opened listen_local(const char* path);
// The next waiting connection, non-blocking; kNotReady when none waits.
Opened accept_local(Descriptor listening);
// A non-blocking connection to the socket at path; a listener whose queue is full refuses.
Opened connect_local(const char* path);
// True when the other end runs as this process's user, as the system recorded it at connect
// or listen; false when it cannot tell.
bool peer_is_me(Descriptor connection);

// Moves what it can now: the bytes moved, 0 when the peer has closed (receive), or
// kNotReady.
Transfer receive_some(Descriptor connection, std::span<std::uint8_t> into);
Transfer send_some(Descriptor connection, std::span<const std::uint8_t> bytes);

// All of bytes by deadline, else the failure or kTimedOut.
Transfer send_before(Descriptor connection, std::span<const std::uint8_t> bytes,
                     Deadline deadline);
// Exactly into.size() bytes by deadline; a peer that closes first gives kDiskReadError.
Transfer receive_before(Descriptor connection, std::span<std::uint8_t> into,
                        Deadline deadline);

struct Watch {
  Descriptor descriptor;
  bool want_read = false;
  bool want_write = false;
  bool readable = false;  // filled by wait_for; also set on hang-up or error, so a read tells
  bool writable = false;
};

// Waits at most timeout_ms for a watch to become ready. SIGTERM and
// SIGINT (see catch_termination) are let in only here, so none is lost between two waits.
Outcome wait_for(std::span<Watch> watches, int timeout_ms);

}  // namespace os
