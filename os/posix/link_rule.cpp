#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/posix/link_rule.h"

namespace os::posix {
namespace {

// The directory part of path, "." when it has none.
std::string directory_of(const char* path) {
  const std::string text(path);
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return text.substr(0, slash);
}

// 0 when the link at path may be followed, else the errno that refuses it.
int check_link(const char* path, const struct stat& link) {
  if (link.st_uid == ::geteuid()) return 0;
  struct stat directory {};
  if (::stat(directory_of(path).c_str(), &directory) != 0) return errno;
  const bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
  if (!shared || link.st_uid == directory.st_uid) return 0;
  return EACCES;
}

}  // namespace

// Without following first: a name that is no link is opened as it is; a link is checked,
// then followed. A link of this user or the directory's owner cannot be swapped under us in a
// sticky directory, so the check holds for the open.
int open_following_safe_links(const char* path, int flags, mode_t mode) {
  const int fd = ::open(path, flags | O_NOFOLLOW, mode);
  if (fd >= 0 || errno != ELOOP) return fd;
  struct stat link {};
  if (::lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) {
    errno = ELOOP;  // a loop further up the path
    return -1;
  }
  if (const int refused = check_link(path, link)) {
    errno = refused;
    return -1;
  }
  return ::open(path, flags, mode);
}

}  // namespace os::posix
