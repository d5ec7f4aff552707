// A small file read whole: the account files, and the kernel's own under /proc and /sys.
// Inside os/posix/ only.
#pragma once

#include <string>

namespace os::posix {

// The text of the file at path, or "" when it cannot be opened.
std::string whole_file(const char* path);

}  // namespace os::posix
