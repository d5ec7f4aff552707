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

// $runtime_dir/larkline when runtime_dir is an absolute path to a real directory of this
// user's alone (no group or other permissions: the per-user runtime directory no one else
// can create in); otherwise /tmp/larkline-UID.
Endpoint endpoint_for(const std::optional<std::string>& runtime_dir);

// This process's endpoint: the rule above on XDG_RUNTIME_DIR, the one variable read.
Endpoint this_users_endpoint();

}  // namespace driver_protocol
