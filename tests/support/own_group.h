// Whether this process's group is its user's alone, as the system's account databases tell
// (through NSS, which the test programs may load): no other member, and no other account's
// own group. Where every user has a group of its own, a directory that group may write to is
// no one else's to write.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

namespace test_support {

inline bool group_is_users_alone() {
  const passwd* me = ::getpwuid(::getuid());
  const group* mine = ::getgrgid(::getegid());
  if (me == nullptr || mine == nullptr) return false;
  const std::string name = me->pw_name;
  for (char** member = mine->gr_mem; *member != nullptr; ++member) {
    if (name != *member) return false;
  }
  ::setpwent();
  bool alone = true;
  for (const passwd* account = ::getpwent(); account != nullptr; account = ::getpwent()) {
    if (account->pw_gid == ::getegid() && account->pw_uid != ::getuid()) alone = false;
  }
  ::endpwent();
  return alone;
}

}  // namespace test_support
