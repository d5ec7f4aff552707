// The names and places larkline takes: a log and a runtime directory named in any script name
// their own file and place, on Windows too, where a code page would have put a look-alike or a
// question mark in a letter's place.
#include <gtest/gtest.h>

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

}  // namespace
