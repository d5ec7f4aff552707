// Where the stand-in driver listens: worked out once, by the program's main, and handed to
// both ends as a value, so a test can hand them any endpoint.
#pragma once

#include <optional>
#include <string>

namespace driver_protocol {

struct Endpoint {
  std::string directory;    // made with mode 0700 by larkline; checked by both ends before use
  std::string socket_path;  // the Unix-domain socket in it
};

// The places the rule below looks at, in its order.
struct Places {
  std::optional<std::string> runtime_dir;  // XDG_RUNTIME_DIR
  std::optional<std::string> session_dir;  // the login session's, on POSIX /run/user/UID
  std::string own_place;                   // the user's own, on POSIX /tmp/larkline-UID
  // The next, only the user can make: on POSIX ~/.larkline, none on Windows.
  std::optional<std::string> home_place = std::nullopt;
};

// larkline in the first of runtime_dir and session_dir that is a runtime directory of the
// user's, one no one else can make things in (on POSIX an absolute path to a real directory
// of this user's alone), and whose socket path the system can take (a socket address holds
// it; on Windows, a pipe name of at most 256 characters); otherwise own_place, unless
// something not a directory of the user's is there (another user's directory, a link, a
// file) or home_place is already a directory of the user's alone: then home_place, where the
// system can take its socket path. The socket is driver.sock in it. A user's programs thus
// meet in one place whether or not they were told of the runtime directory, and whoever
// takes own_place first cannot keep them apart.
Endpoint endpoint_for(const Places& places);

// This user's places: XDG_RUNTIME_DIR, the one variable read, and the system's.
Places this_users_places();

// This process's endpoint: the rule above on this user's places.
Endpoint this_users_endpoint();

}  // namespace driver_protocol
