// Running the built DWNLIST (DWNLIST_PATH) in a scratch directory.
#pragma once

#include <string>

#include "tests/support/run_program.h"

namespace list_convert_test {

inline test_support::RunResult dwnlist_in(const std::string& dir,
                                          test_support::RunOptions options = {}) {
  options.cwd = dir;
  return test_support::run_program(DWNLIST_PATH, options);
}

}  // namespace list_convert_test
