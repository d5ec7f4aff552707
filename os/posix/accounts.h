// The local account files as they are (/etc/passwd, /etc/group), shared by the path check and
// the per-user places. The delivered programs are linked static and cannot load the system's
// modules (NSS) for other account databases: an account or group found only there is unknown
// here. Inside os/posix/ only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace os::posix {

// uid's home directory as /etc/passwd gives it; none for an account not found.
std::optional<std::string> home_of(uid_t uid);

// True when gid is uid's own group alone: /etc/group lists no member of it but uid's account,
// and no other account in /etc/passwd has it as its group. False for a group not found.
bool is_private_group(gid_t gid, uid_t uid);

}  // namespace os::posix
