/*
 * Runs the shared path walk and keeps only its verdict.
 */
#include "os/path_check.h"
#include "os/posix/path_rule.h"

namespace os {

PathCheck check_path(const char* path) {
  return posix::walk_path(path).check;
}

}  // namespace os
