// The per-user private place a local endpoint lives in (os/local_endpoint.h). On Windows the
// endpoint is a named pipe: for such a name the directory calls below have nothing to do, and
// no file is ever left behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/descriptor.h"

namespace os {

// Where a program's endpoint may live. A runtime directory counts when only this user can
// make things in it: on POSIX an absolute path to a real directory of this user's with no
// group or other permissions (a trailing slash does not let a link to one pass). The
// session's runtime directory is the one a login session gets, whether or not this process
// was told of it: on POSIX /run/user/UID, none on Windows. The per-user place is one only
// this user can use, named for the program and the user: on POSIX /tmp/NAME-UID.
bool is_users_runtime_directory(const std::string& path);
std::optional<std::string> session_runtime_directory();
std::string per_user_place(std::string_view name);
// The place called .NAME in this user's home, as /etc/passwd names it (not HOME): one that
// only this user (and root) can make, for when the per-user place is taken. None where the
// home is not a directory that neither its group nor others may write to, reached by a path
// check_path (os/path_check.h) passes; none on Windows, whose per-user place is a pipe.
std::optional<std::string> home_place(std::string_view name);
// The place or endpoint called name inside place.
std::string place_in(const std::string& place, std::string_view name);

// Creates path with mode 0700, whatever the umask. A directory of this user's already there
// (itself, not a link) that a umask left without some of its owner's permissions and with
// none for others is given that mode; anything else there by that name is no failure
// (is_private_directory tells).
Outcome make_private_directory(const char* path);
// True when path itself (not a link to it) is a directory owned by this process's user
// with no permission bits for group or others.
bool is_private_directory(const char* path);
// True when something is at path itself (not a link's target) that is not a directory of
// this process's user: another user's directory, a link, a file. Never on Windows.
bool is_taken_by_another(const char* path);
// True when path itself is a socket file.
bool is_socket_file(const char* path);
Outcome remove_file(const char* path);

}  // namespace os
