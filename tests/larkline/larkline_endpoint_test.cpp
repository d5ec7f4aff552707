// One place per user, wherever the user runs a program: larkline and LL_Setup meet through
// the login session's runtime directory (/run/user/UID) whether or not they were told of it,
// and a runtime directory too deep for a socket address sends both sides to the same next
// place. /run/user is the test's own here: a tmpfs in a mount namespace private to this test
// process, which needs root.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::RunOptions;
using test_support::RunResult;
using test_support::StandIn;

const std::string kSessionDir = "/run/user/" + std::to_string(::getuid());
const std::string kSessionResidentLine =
    "larkline: resident at " + kSessionDir + "/larkline/driver.sock\n";
const std::string kDetectedAndCaptured =
    "Lark!Line stand-in 1.0 detected\r\n    Lark!Line captured interrupt 0x14\r\n";

// Mounts a /run/user of this test's own; "" or why it cannot.
std::string own_run_user() {
  if (::getuid() != 0) return "needs root to mount a /run/user of its own";
  if (!std::filesystem::is_directory("/run/user")) return "this system has no /run/user";
  return test_support::mount_private_tmpfs("/run/user", 1 << 20);
}

// program run with only what is given in its environment of XDG_RUNTIME_DIR: none, as in a
// cron job or a `su -` shell, unless runtime_dir is given.
RunResult run(const std::string& program, std::vector<std::string> args,
              const std::optional<std::string>& runtime_dir = std::nullopt) {
  RunOptions options;
  options.args = std::move(args);
  if (runtime_dir) options.environment = {{"XDG_RUNTIME_DIR", *runtime_dir}};
  return test_support::run_program(program, options);
}

class OnePlacePerUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = own_run_user(); !why.empty()) GTEST_SKIP() << why;
    // The programs run from here are told of no runtime directory but the test's.
    ::unsetenv("XDG_RUNTIME_DIR");
  }
};

TEST_F(OnePlacePerUser, ProgramsNotToldOfTheRuntimeDirectoryMeetThroughTheSessionsOwn) {
  StandIn lark(larkline_PATH);
  // The login session's runtime directory is the stand-in's: what a login manager makes and
  // hands a login shell as XDG_RUNTIME_DIR.
  ASSERT_EQ(::mkdir(kSessionDir.c_str(), 0700), 0);
  ASSERT_EQ(::mount(lark.runtime_dir().c_str(), kSessionDir.c_str(), nullptr, MS_BIND, nullptr), 0);

  // Loaded at login, reached from a cron job.
  ASSERT_EQ(lark.start({}).exit_status, 0);
  const RunResult setup = run(LL_Setup_PATH, {"C"});
  EXPECT_EQ(setup.exit_status, 0);
  EXPECT_EQ(setup.out, kDetectedAndCaptured);
  const RunResult status = run(larkline_PATH, {"status"});
  EXPECT_EQ(status.exit_status, 0);
  EXPECT_EQ(status.out.substr(0, kSessionResidentLine.size()), kSessionResidentLine);
  EXPECT_NE(lark.status().out.find("interrupt 14h: captured\n"), std::string::npos);
  const RunResult second = run(larkline_PATH, {});
  EXPECT_EQ(second.exit_status, 2);
  EXPECT_EQ(run(larkline_PATH, {"stop"}).exit_status, 0);
  EXPECT_EQ(lark.status().exit_status, 1);

  // The other way round: loaded by a service, reached from the login session.
  const RunResult loaded = run(larkline_PATH, {});
  ASSERT_EQ(loaded.exit_status, 0);
  EXPECT_EQ(loaded.out, kSessionResidentLine);
  EXPECT_EQ(lark.status().exit_status, 0);
  EXPECT_EQ(lark.start({}).exit_status, 2);
  EXPECT_EQ(lark.stop().exit_status, 0);
  EXPECT_EQ(run(larkline_PATH, {"status"}).exit_status, 1);
}

TEST_F(OnePlacePerUser, RuntimeDirectoryTooDeepForASocketSendsBothSidesToTheSessionsPlace) {
  StandIn lark(larkline_PATH);  // its runtime directory serves as the session's
  ASSERT_EQ(::mkdir(kSessionDir.c_str(), 0700), 0);
  ASSERT_EQ(::mount(lark.runtime_dir().c_str(), kSessionDir.c_str(), nullptr, MS_BIND, nullptr), 0);
  test_support::TempDir holder;
  const std::string deep = holder.file(std::string(120, 'd'));
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);

  const RunResult start = run(larkline_PATH, {}, deep);
  ASSERT_EQ(start.exit_status, 0);
  EXPECT_EQ(start.out, kSessionResidentLine);
  for (const std::optional<std::string>& runtime_dir :
       {std::optional<std::string>(deep), std::optional<std::string>()}) {
    SCOPED_TRACE(runtime_dir ? "told of the deep one" : "told of none");
    const RunResult setup = run(LL_Setup_PATH, {"C"}, runtime_dir);
    EXPECT_EQ(setup.exit_status, 0);
    EXPECT_EQ(setup.out, kDetectedAndCaptured);
  }
  EXPECT_EQ(lark.status().exit_status, 0);
  // Nothing was made where no socket could have been.
  EXPECT_TRUE(std::filesystem::is_empty(deep));
  EXPECT_EQ(run(larkline_PATH, {"stop"}, deep).exit_status, 0);
  EXPECT_EQ(lark.status().exit_status, 1);
}

}  // namespace
