// The calls the POSIX layer needs where Linux has a call of its own: calls_linux.cpp makes them
// with those, calls_portable.cpp with what every POSIX system has. Inside os/posix/ only.
// Each returns as the system call does: -1 with errno set on a failure.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>

namespace os::posix {

// The status of the file open on fd. Not through fstat, which stays the one call behind
// a file's size, so that a fault injected there hits only that step.
int status_of(int fd, struct stat& info);

// A pipe whose two ends are closed on exec.
int new_pipe(int ends[2]);
// A Unix-domain stream socket, non-blocking and closed on exec.
int new_local_socket();
// The next waiting connection on listening, non-blocking and closed on exec.
int accept_connection(int listening);
// The user at the other end as the system recorded it at connect or listen, if known.
std::optional<unsigned> peer_user(int connection);
// Receives what the socket holds now, never waiting.
ssize_t receive_now(int connection, void* into, std::size_t size);
// Sends what the socket takes now, never waiting; a peer that has gone is a failure, never a
// SIGPIPE.
ssize_t send_now(int connection, const void* bytes, std::size_t size);
// poll, with the termination signals let in for the length of the wait only.
int poll_letting_in_termination(pollfd* entries, nfds_t count, int timeout_ms);

// Closes every descriptor from first to last in one call; false where the system has none.
bool close_range_at_once(unsigned first, unsigned last);

// Where this process's user namespace does not map root, the uid root's files show as here
// (the kernel's overflow uid), which every other user it does not map shows as too; none where
// root is root, or the system has no user namespaces.
std::optional<unsigned> uid_shown_for_hidden_root();

}  // namespace os::posix
