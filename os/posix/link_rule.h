// The rule for following a link at one of the programs' fixed file names (DWNLIST's, in the
// current directory); what the stand-in writes to or binds keeps to the stricter path check
// (path_rule.h). Inside os/posix/ only.
#pragma once

#include <sys/types.h>

namespace os::posix {

// open(path, flags, mode), except that in a directory others may write to and with the
// sticky bit set, a link owned by neither this user nor the directory's owner is refused
// (-1, EACCES) before anything is opened: whoever planted it could point it anywhere.
int open_following_safe_links(const char* path, int flags, mode_t mode);

}  // namespace os::posix
