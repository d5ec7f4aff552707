// Why a path the stand-in was to write to or bind (--log, --com1, --com2) is refused, in a
// user's words.
#pragma once

#include <string>

#include "os/path_check.h"

namespace larkline {

// What failed, naming the part ("/tmp/x is a link of another user (uid 1001)"); "" for a
// path that passed.
std::string path_problem(const os::PathCheck& check);

}  // namespace larkline
