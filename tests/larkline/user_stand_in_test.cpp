// The user's own stand-in, with settings made by LL_Setup, stays resident and unchanged
// while the stand-in and LL_Setup tests run beside it in the same environment.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/ll_setup.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"

namespace {

// A nested run's output with its "[  SKIPPED ]" lines reworded: CTest takes such a line in
// this test's output for this test's own skip, and would show a failure here as a skip.
std::string as_nested(std::string out) {
  const std::string_view marker = "[  SKIPPED ]";
  for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at)) {
    out.replace(at, marker.size(), "[  skipped ]");
  }
  return out;
}

TEST(UserStandIn, OutlivesTheTestsRunBesideIt) {
  test_support::StandIn user(larkline_PATH);  // plays the user's, in the user's runtime directory
  ASSERT_EQ(user.start({"--refuse-remove"}).exit_status, 0);
  ASSERT_EQ(test_support::ll_setup(user, {"C", "L2=2400", "S1=512,256"}).exit_status, 0);
  const test_support::RunResult before = user.status();
  ASSERT_EQ(before.exit_status, 0);

  for (const char* tests : {ll_setup_e2e_test_PATH, larkline_e2e_test_PATH}) {
    SCOPED_TRACE(tests);
    // As the user would run them: with the user's XDG_RUNTIME_DIR.
    test_support::RunOptions options = user.options({"--gtest_brief=1"});
    const test_support::RunResult run = test_support::run_program(tests, options);
    EXPECT_EQ(run.exit_status, 0) << as_nested(run.out);
  }
  const test_support::RunResult after = user.status();
  EXPECT_EQ(after.exit_status, 0);
  EXPECT_EQ(after.out, before.out);
}

}  // namespace
