// Running the built DWNLIST (DWNLIST_PATH) in a scratch directory, and the failure
// message it ends with.
#pragma once

#include <string>

#include "tests/support/run_program.h"

namespace list_convert_test {

inline test_support::RunResult dwnlist_in(const std::string& dir,
                                          test_support::RunOptions options = {}) {
  options.cwd = dir;
  return test_support::run_program(DWNLIST_PATH, options);
}

// "Runtime error " + number_and_location + "." and CR LF.
inline std::string message(const char* number_and_location) {
  return std::string("Runtime error ") + number_and_location + ".\r\n";
}

}  // namespace list_convert_test
