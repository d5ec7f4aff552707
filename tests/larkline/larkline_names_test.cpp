// The names and places larkline takes: a log and a runtime directory named in any script name
// their own file and place, on Windows too, where a code page would have put a look-alike or a
// question mark in a letter's place; and a runtime directory whose pipe name Windows would not
// take sends both sides alike to the user's own pipe, as one too deep for a socket does on
// Linux (larkline_endpoint_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

// The names in a directory, as the file system holds them.
std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(LarklineNames, ALogNamedInAnyScriptIsThatFile) {
  const std::string kRequests =
      "AX=1B00 BX=0000 CX=0015 DX=0000\nAX=C002 BX=0000 CX=0000 DX=0000\n";
  const char* const names[] = {
      "jos\xC3\xA9.log",                   // josé
      "na\xC3\xAFve.log",                  // naïve
      "\xC5\x81\xC3\xB3\x64\xC5\xBA.log",  // Łódź
      "\xCE\x97\xCE\xBC\xCE\xB5\xCF\x81\xCE\xBF\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xB9\xCE\xBF."
      "log",                                                   // Ημερολόγιο
      "\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.log",  // Журнал
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    test_support::TempDir dir;
    StandIn lark(larkline_PATH);
    ASSERT_EQ(lark.start({"--log", dir.file(name)}).exit_status, 0);
    EXPECT_EQ(ll_setup(lark, {"C"}).out, kDetectedAndCaptured);
    EXPECT_EQ(lark.stop().exit_status, 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
    EXPECT_EQ(test_support::read_file(dir.file(name)), kRequests);
  }
}

TEST(LarklineNames, RuntimeDirectoriesNamedInOtherScriptsAreEachAPlaceOfTheirOwn) {
  // Greek, and two Cyrillic names as long as each other, which a code page without those
  // letters would make the same.
  StandIn greek(larkline_PATH, test_support::RuntimeDirectoryNamed{
                                   "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1"});  // Ωμέγα
  StandIn first(larkline_PATH, test_support::RuntimeDirectoryNamed{
                                   "\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB"});  // Журнал
  StandIn second(larkline_PATH, test_support::RuntimeDirectoryNamed{
                                    "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"});  // Москва
  for (const StandIn* lark : {&greek, &first, &second}) {
    SCOPED_TRACE(lark->runtime_dir());
    const RunResult start = lark->start({});
    EXPECT_EQ(start.exit_status, 0);
    EXPECT_EQ(start.out, lark->resident_line());
  }
  // Each is reached at its own place, and only there.
  EXPECT_EQ(ll_setup(first, {"C"}).out, kDetectedAndCaptured);
  EXPECT_EQ(test_support::status_of(first), test_support::kCapturedStatus);
  EXPECT_EQ(test_support::status_of(second), test_support::kFreshStatus);
  EXPECT_EQ(test_support::status_of(greek), test_support::kFreshStatus);
  for (const StandIn* lark : {&greek, &first, &second}) {
    EXPECT_EQ(lark->stop().exit_status, 0);
  }
}

// larkline run as the user would with no runtime directory told.
RunResult without_runtime_directory(const std::string& program,
                                    const std::vector<std::string>& args) {
  ::unsetenv("XDG_RUNTIME_DIR");
  test_support::RunOptions options;
  options.args = args;
  return test_support::run_program(program, options);
}

TEST(LarklineNames, RuntimeDirectoryTooLongForAPipeNameSendsBothSidesToTheUsersOwnPipe) {
  if (!test_support::kWindowsPrograms) {
    GTEST_SKIP() << "a pipe name's length is Windows' rule; a place too deep for a socket is "
                    "shown by larkline_endpoint_test";
  }
  // The pipe name is \\.\pipe\, the directory written flat ('/' as %2F) and
  // -larkline-driver.sock: the name of the directory in the test's own decides its length.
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
