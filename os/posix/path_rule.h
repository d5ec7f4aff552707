// The path check (os/path_check.h) and the open that keeps to it, shared by the POSIX layer's
// log file and its serial devices. Inside os/posix/ only.
#pragma once

#include <sys/types.h>

#include <string>

#include "os/path_check.h"

namespace os::posix {

struct PathWalk {
  PathCheck check;
  std::string entry;             // the last entry as reached, links on the way resolved
  bool entry_is_shared = false;  // in a directory others may write to (sticky, then)
};

// Follows path one name at a time, as the kernel would, checking each part on the way.
PathWalk walk_path(const char* path);

// open(path, flags, mode) for a path walk_path passes; -1 with EACCES before anything is
// opened for one it does not. An entry in a directory others may write to is opened as
// reached, without following a link, and given up (EACCES) when it proves to be one another
// user made there in the meantime.
int open_checked_path(const char* path, int flags, mode_t mode);

}  // namespace os::posix
