// This build's LL_Setup (LL_Setup_PATH) run beside a stand-in of the test's own, and the lines
// it prints that many tests expect.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"

namespace test_support {

// `LL_Setup C` once it has found the stand-in.
inline const std::string kDetectedAndCaptured =
    "Lark!Line stand-in 1.0 detected\r\n    Lark!Line captured interrupt 0x14\r\n";

// LL_Setup beside lark: in its runtime directory, as its user, from program.
inline RunResult ll_setup(const StandIn& lark, std::vector<std::string> args,
                          const std::string& program = LL_Setup_PATH) {
  return run_program(program, lark.options(std::move(args)));
}

}  // namespace test_support
