// What the POSIX place watches share: the file's identity, as stat gives it.
#pragma once

#include <sys/stat.h>

#include <string>

namespace os::posix {

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool found = false;
};

inline Identity identity_of(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino, true};
}

inline bool same_file(const Identity& a, const Identity& b) {
  return a.found && b.found && a.device == b.device && a.inode == b.inode;
}

}  // namespace os::posix
