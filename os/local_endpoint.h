// The local endpoint a resident program listens at and its clients connect to: a Unix-domain
// stream socket on POSIX, a named pipe (\\.\pipe\...) that only this user may open on
// Windows. Results as in os/descriptor.h; kNotReady when a non-blocking call finds nothing to
// do yet, kTimedOut when a deadline passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "os/descriptor.h"

namespace os {

using Deadline = std::chrono::steady_clock::time_point;

// True when listen_local and connect_local can take path: on POSIX a socket address holds
// at most 107 bytes of it, on Windows a pipe name is at most 256 characters long.
bool fits_local_endpoint(const std::string& path);
// A non-blocking socket bound at path and listening.
Opened listen_local(const char* path);
// The same, but a name another listener still holds as it goes (a named pipe lives on in
// the instance that carries an unloading listener's last answer) is waited for until
// deadline: Windows. A POSIX socket is removed before its owner lets go of its claim, so
// there it is the call above.
Opened listen_local(const char* path, Deadline deadline);
// The next waiting connection, non-blocking; kNotReady when none waits.
Opened accept_local(Descriptor listening);
// A non-blocking connection to the socket at path; a listener whose queue is full refuses.
Opened connect_local(const char* path);
// The same, but a listener that is only busy for now is waited for until deadline: on
// Windows a pipe whose every instance is taken (kNotReady once the deadline has passed). A
// Unix-domain listener's queue is long, and a full one refuses at once.
Opened connect_local(const char* path, Deadline deadline);
// True when the other end has closed its end of connection: whatever it sent before may
// still be there to read, but no answer can reach it.
bool peer_closed(Descriptor connection);
// True when the other end runs as this process's user, as the system recorded it at connect
// or listen; false when it cannot tell.
bool peer_is_me(Descriptor connection);

// Moves what it can now: the bytes moved, 0 when the peer has closed (receive), or
// kNotReady.
Transfer receive_some(Descriptor connection, std::span<std::uint8_t> into);
Transfer send_some(Descriptor connection, std::span<const std::uint8_t> bytes);

// All of bytes by deadline, else the failure or kTimedOut. A peer that has closed its end
// gives kHungUp: what was sent never reaches it.
Transfer send_before(Descriptor connection, std::span<const std::uint8_t> bytes, Deadline deadline);
// Exactly into.size() bytes by deadline; a peer that closes first gives kDiskReadError, or
// kHungUp where the system tells that it closed without reading all this end had sent it
// (POSIX; a Windows pipe does not tell the two apart).
Transfer receive_before(Descriptor connection, std::span<std::uint8_t> into, Deadline deadline);

struct Watch {
  Descriptor descriptor;
  bool want_read = false;
  bool want_write = false;
  bool readable = false;  // filled by wait_for; also set on hang-up or error, so a read tells
  bool writable = false;
};

// Waits at most timeout_ms for a watch to become ready. SIGTERM, SIGINT and
// SIGHUP (see catch_termination) are let in only here, so none is lost between two waits;
// one that came as the wait ended is let in before it returns, so that termination_requested
// tells of it before any work the wait found is done.
Outcome wait_for(std::span<Watch> watches, int timeout_ms);

}  // namespace os
