#include "os/posix/path_rule.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "os/posix/accounts.h"
#include "os/posix/calls.h"

namespace os::posix {
namespace {

// As many links as Linux follows on one path: a path that takes more fails its open anyway.
constexpr int kMostLinks = 40;

// Where a user namespace hides root, these directories count as root's all the same: the file
// system hierarchy gives them to root, and a system on which another user owns one has given
// that user everything below it already. Each stands for itself alone: another user's
// directory can lie inside one.
constexpr std::string_view kSystemDirectories[] = {
    "/",
    "/dev",
    "/dev/pts",
    "/dev/serial",
    "/dev/serial/by-id",
    "/dev/serial/by-path",
    "/home",
    "/run",
    "/run/user",
    "/srv",
    "/tmp",
    "/var",
    "/var/log",
    "/var/tmp",
};

bool is_system_directory(std::string_view path) {
  return std::find(std::begin(kSystemDirectories), std::end(kSystemDirectories), path) !=
         std::end(kSystemDirectories);
}

enum class Owner { kTrusted, kAnother, kHidden };

// Who may decide what lies at a path: this user and root, as this process tells them.
struct Owners {
  uid_t user = 0;
  gid_t group = 0;
  std::optional<uid_t> hidden;  // what root's files show as, where a user namespace hides it
  mutable std::optional<bool> group_is_users_alone = std::nullopt;  // looked up when first needed

  // system: the thing is one of the system's own directories, or a link in one.
  Owner of(uid_t owner, bool system) const {
    if (hidden && owner == *hidden) return system ? Owner::kTrusted : Owner::kHidden;
    return owner == user || owner == 0 ? Owner::kTrusted : Owner::kAnother;
  }

  // Whether anyone but this user may write in the directory. Its group counts as others unless
  // it is this user's own group alone, as where every user has a group of its own and a umask
  // of 002 makes directories the group may write to.
  bool others_may_write(const struct stat& info) const {
    if ((info.st_mode & S_IWOTH) != 0) return true;
    if ((info.st_mode & S_IWGRP) == 0) return false;
    if (info.st_gid != group) return true;
    if (!group_is_users_alone) group_is_users_alone = is_private_group(group, user);
    return !*group_is_users_alone;
  }
};

std::string path_of(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += "/" + name;
  return path.empty() ? "/" : path;
}

std::string entry_in(const std::string& directory, const std::string& name) {
  return (directory == "/" ? "" : directory) + "/" + name;
}

// The names of path, in order, in front of those still to come.
void put_in_front(std::deque<std::string>& pending, std::string_view path) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) names.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  pending.insert(pending.begin(), names.begin(), names.end());
}

std::optional<std::string> link_target(const std::string& path) {
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
  if (size < 0 || static_cast<std::size_t>(size) >= target.size()) return std::nullopt;
  return std::string(target.data(), static_cast<std::size_t>(size));
}

PathCheck fault(PathFault kind, std::string part, uid_t owner) {
  return {kind, std::move(part), static_cast<unsigned>(owner)};
}

// The fault of a part whose owner is neither this user nor root: of_another, or kOwnerHidden
// where that owner may be either; none for a trusted owner. system as for Owners::of.
std::optional<PathCheck> owner_fault(const Owners& owners, bool system, PathFault of_another,
                                     const std::string& part, uid_t owner) {
  switch (owners.of(owner, system)) {
    case Owner::kAnother:
      return fault(of_another, part, owner);
    case Owner::kHidden:
      return fault(PathFault::kOwnerHidden, part, owner);
    case Owner::kTrusted:
      break;
  }
  return std::nullopt;
}

// The fault of a directory on the way, or none.
std::optional<PathCheck> directory_fault(const Owners& owners, const std::string& path,
                                         const struct stat& info) {
  if (auto found = owner_fault(owners, is_system_directory(path), PathFault::kDirectoryOfAnother,
                               path, info.st_uid)) {
    return found;
  }
  if (owners.others_may_write(info) && (info.st_mode & S_ISVTX) == 0) {
    return fault(PathFault::kOpenToOthers, path, info.st_uid);
  }
  return std::nullopt;
}

// An entry in a sticky directory others may write to: none but its owner, the directory's and
// root may remove or rename it, so it stays what it is only when it is this user's or root's.
std::optional<PathCheck> shared_entry_fault(const Owners& owners, const std::string& path,
                                            const struct stat& info) {
  if (auto found = owner_fault(owners, false, PathFault::kEntryOfAnother, path, info.st_uid)) {
    return found;
  }
  // Another user may give a file of this user's a second name there, where the kernel's
  // protection of hard links is off: it is this user's, but not where it was meant to be.
  if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
    return fault(PathFault::kOtherNames, path, info.st_uid);
  }
  return std::nullopt;
}

Owners this_process() {
  Owners owners{::geteuid(), ::getegid(), uid_shown_for_hidden_root()};
  // Where this user itself shows as that uid, nothing of its own can be told from another's.
  if (owners.hidden && owners.user == *owners.hidden) owners.user = static_cast<uid_t>(-1);
  return owners;
}

// Checked with lstat as the kernel will resolve it: after each check nothing on the way can
// be changed by anyone but this user and root (a directory no one else may write to, an entry
// in a sticky one that is theirs, a link, which cannot be changed at all), so the path leads
// at the open where it led here. Only an entry still to be made in a sticky directory can be
// made by another in between; open_checked_path sees to that. What is missing or cannot be
// looked at ends the walk with no fault: the open fails on it the same way.
PathWalk walk_as(const Owners& owners, const char* path) {
  PathWalk walk;
  const std::string_view given(path);
  if (given.empty()) return walk;
  std::deque<std::string> pending;
  put_in_front(pending, given);
  if (!given.starts_with('/')) {
    char* current = ::getcwd(nullptr, 0);
    if (current == nullptr) return walk;
    put_in_front(pending, current);
    ::free(current);
  }
  struct stat info {};
  if (::lstat("/", &info) != 0) return walk;
  if (auto found = directory_fault(owners, "/", info)) {
    walk.check = *found;
    return walk;
  }
  std::vector<std::string> reached;  // the directories the walk is in, from /
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (!reached.empty()) reached.pop_back();  // checked on the way in
      continue;
    }
    const std::string directory = path_of(reached);
    struct stat here {};
    if (::lstat(directory.c_str(), &here) != 0) return walk;
    const bool shared = owners.others_may_write(here);  // and sticky, or the walk had ended
    const std::string entry = entry_in(directory, name);
    const bool last = pending.empty();
    if (::lstat(entry.c_str(), &info) != 0) {
      if (errno == ENOENT && last) {
        walk.entry = entry;
        walk.entry_is_shared = shared;
      }
      return walk;
    }
    std::optional<PathCheck> found;
    if (S_ISLNK(info.st_mode)) {
      // A link in a directory no one else may write to was put there by its owner or root.
      found = owner_fault(owners, !shared && is_system_directory(directory),
                          PathFault::kLinkOfAnother, entry, info.st_uid);
      if (!found && ++links > kMostLinks) {
        found = fault(PathFault::kTooManyLinks, entry, info.st_uid);
      }
      if (!found) {
        const std::optional<std::string> target = link_target(entry);
        if (!target) return walk;
        if (target->starts_with('/')) reached.clear();
        put_in_front(pending, *target);
        continue;
      }
    } else if (!last && S_ISDIR(info.st_mode)) {
      found = directory_fault(owners, entry, info);
    } else if (shared) {
      found = shared_entry_fault(owners, entry, info);
    }
    if (found) {
      walk.check = *found;
      return walk;
    }
    if (last) {
      walk.entry = entry;
      walk.entry_is_shared = shared;
      return walk;
    }
    if (!S_ISDIR(info.st_mode)) return walk;
    reached.push_back(name);
  }
  return walk;  // the path ends in a directory: no file can be opened there
}

}  // namespace

PathWalk walk_path(const char* path) {
  return walk_as(this_process(), path);
}

int open_checked_path(const char* path, int flags, mode_t mode) {
  // Told once, for the walk and for the entry it opens: telling reads the kernel's uid map.
  const Owners owners = this_process();
  const PathWalk walk = walk_as(owners, path);
  if (walk.check.fault != PathFault::kNone) {
    errno = EACCES;
    return -1;
  }
  if (!walk.entry_is_shared) return ::open(path, flags, mode);
  // Where the walk found it, not following a link: one made there since is not followed.
  const int fd = ::open(walk.entry.c_str(), flags | O_NOFOLLOW, mode);
  if (fd < 0) {
    if (errno == ELOOP) errno = EACCES;
    return -1;
  }
  struct stat info {};
  if (status_of(fd, info) != 0 || shared_entry_fault(owners, walk.entry, info)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

}  // namespace os::posix
