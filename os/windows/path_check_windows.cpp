// On Windows no path is refused here. The counterpart of the POSIX check would read each
// directory's access list (who besides the user may add an entry there) and each reparse
// point's owner; neither is read. Less is at stake: a symbolic link takes a privilege that
// ordinary users lack outside developer mode, no directory that every user writes to (/tmp)
// is where these programs put anything, and COM ports are device names, not paths. A junction
// that another user makes in a folder of its own at a drive's root (which the default access
// list allows) is still followed.
#include "os/path_check.h"

namespace os {

PathCheck check_path(const char*) {
  return {};
}

}  // namespace os
