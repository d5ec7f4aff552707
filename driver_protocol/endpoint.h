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

// larkline in runtime_dir when that is the user's runtime directory, one no one else can
// make things in (on POSIX an absolute path to a real directory of this user's alone);
// otherwise the user's own place (on POSIX /tmp/larkline-UID). The socket is driver.sock
// in it.
Endpoint endpoint_for(const std::optional<std::string>& runtime_dir);

// This process's endpoint: the rule above on XDG_RUNTIME_DIR, the one variable read.
Endpoint this_users_endpoint();

}  // namespace driver_protocol
