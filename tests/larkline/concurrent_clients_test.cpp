// Many LL_Setup runs against one larkline at the same moment: each finds the driver. On
// Windows a named pipe offers one free instance at a time, so the others find the pipe busy
// for a moment and must wait for theirs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"

namespace {

using test_support::RunResult;
using test_support::StandIn;

const std::string kDetectedAndCaptured =
    "Lark!Line stand-in 1.0 detected\r\n    Lark!Line captured interrupt 0x14\r\n";

TEST(LarklineClients, EightRunsAtOnceAllFindTheDriver) {
  StandIn lark(larkline_PATH);
  ASSERT_EQ(lark.start({}).exit_status, 0);
  constexpr int kRuns = 8;
  std::vector<test_support::Running> running;
  for (int i = 0; i < kRuns; ++i) {
    running.push_back(test_support::start_program(LL_Setup_PATH, lark.options({"C"})));
  }
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const RunResult run = test_support::finish_program(running[i]);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, kDetectedAndCaptured);
  }
}

}  // namespace
