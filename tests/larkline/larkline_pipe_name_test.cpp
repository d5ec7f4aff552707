// larkline.exe and LL_Setup.exe under wine: a runtime directory whose pipe name Windows would
// not take sends both sides alike to the user's own pipe, as one too deep for a socket does on
// Linux (larkline_endpoint_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ll_setup.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::kDetectedAndCaptured;
using test_support::ll_setup;
using test_support::RunResult;
using test_support::StandIn;

// program run as the user would, told of no runtime directory.
RunResult without_runtime_directory(const std::string& program,
                                    const std::vector<std::string>& args) {
  ::unsetenv("XDG_RUNTIME_DIR");
  test_support::RunOptions options;
  options.args = args;
  return test_support::run_program(program, options);
}

TEST(LarklinePipeName, RuntimeDirectoryTooLongForAPipeNameSendsBothSidesToTheUsersOwnPipe) {
  // The pipe name is \\.\pipe\, the runtime directory written flat ('/' as %2F) and
  // -larkline-driver.sock: the length of the runtime directory's own name sets its length.
  test_support::TempDir probe;
  const std::size_t around = 9 + 3 + 21;
  std::size_t flat = 0;
  for (const char c : probe.path()) flat += c == '/' ? 3 : 1;
  if (flat + around + 1 > 256) GTEST_SKIP() << "the temporary directory's path is too long";
  const std::size_t longest = 256 - flat - around;
  const std::string users_own = "larkline: resident at \\\\.\\pipe\\larkline-S-";
  if (without_runtime_directory(larkline_PATH, {"status"}).exit_status != 1) {
    GTEST_SKIP() << "a stand-in is resident at this user's own pipe";
  }

  // 256 characters: a pipe name Windows takes.
  {
    StandIn lark(larkline_PATH, test_support::RuntimeDirectoryNamed{std::string(longest, 'd')});
    ASSERT_EQ(lark.endpoint_path().size(), 256u);
    const RunResult start = lark.start({});
    EXPECT_EQ(start.exit_status, 0);
    EXPECT_EQ(start.out, lark.resident_line());
    EXPECT_EQ(ll_setup(lark, {"C"}).out, kDetectedAndCaptured);
    EXPECT_EQ(without_runtime_directory(larkline_PATH, {"status"}).exit_status, 1);
    EXPECT_EQ(lark.stop().exit_status, 0);
  }

  // One more: both sides pass over it to the user's own pipe.
  StandIn lark(larkline_PATH, test_support::RuntimeDirectoryNamed{std::string(longest + 1, 'd')});
  ASSERT_EQ(lark.endpoint_path().size(), 257u);
  const RunResult start = lark.start({});
  ASSERT_EQ(start.exit_status, 0);
  EXPECT_TRUE(start.out.starts_with(users_own) && start.out.ends_with("-driver.sock\n"))
      << start.out;
  EXPECT_EQ(ll_setup(lark, {"C"}).out, kDetectedAndCaptured);
  const RunResult status = without_runtime_directory(larkline_PATH, {"status"});
  EXPECT_EQ(status.exit_status, 0);
  EXPECT_TRUE(status.out.starts_with(start.out)) << status.out;
  EXPECT_NE(status.out.find("interrupt 14h: captured\n"), std::string::npos);
  EXPECT_EQ(without_runtime_directory(LL_Setup_PATH, {"C"}).out, kDetectedAndCaptured);
  EXPECT_EQ(lark.stop().exit_status, 0);
  EXPECT_EQ(without_runtime_directory(larkline_PATH, {"status"}).exit_status, 1);
}

}  // namespace
