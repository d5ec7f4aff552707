// Paths a resident program writes to or binds, checked before anything there is opened as
// careful daemons check theirs, whatever the kernel's own link protection: no one but the
// user and root may have a say in where the path leads.
#pragma once

#include <string>

namespace os {

enum class PathFault {
  kNone,
  kDirectoryOfAnother,  // a directory on the way belongs to neither this user nor root
  kOpenToOthers,        // others (the group too) may write to a directory on the way, not sticky
  kLinkOfAnother,       // a link followed belongs to neither this user nor root
  kEntryOfAnother,      // in a sticky directory others may write to, an entry of another user
  kOtherNames,          // in such a directory, a file with other names (hard links) elsewhere
  kOwnerHidden,         // owned by the uid a user namespace that hides root shows for root and
                        // for every other user it does not map alike (see check_path)
  kTooManyLinks,        // more links on the way than the system follows
};

struct PathCheck {
  PathFault fault = PathFault::kNone;
  std::string part;    // the directory, link or entry that failed, as reached
  unsigned owner = 0;  // its owner, as this process sees it
};

// Whether path may be written or bound: every directory on the way (the current directory's
// too for a relative path, and those a link leads through) and every link followed belongs to
// this user or root, none of those directories may be written by others unless it is sticky,
// and in a sticky one others may write to, the entry belongs to this user or root and, if a
// file, has no other name. In a user namespace that does not map root (systemd's
// PrivateUsers=), root's files and other users' show as one uid: a directory or link of that
// uid passes only as one of the system's own directories (/, /dev, /dev/pts, /tmp and the
// like) or a link in one of them. What is missing or cannot be reached is left for the open
// to report. On Windows every path passes.
PathCheck check_path(const char* path);

// What failed, in a user's words, naming the part ("/tmp/x is a link of another user (uid
// 1001)"); "" for a path that passed.
std::string reason_for(const PathCheck& check);

}  // namespace os
