#include "common/failure_stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "tests/support/temp_dir.h"

namespace {

using common::Step;

TEST(FailureMessage, ShowsThreeDigitsAndTheStepsLocation) {
  struct Case {
    int number;
    Step step;
    const char* text;
  };
  const Case cases[] = {
      {2, Step::kDownloadOpen, "Runtime error 002 at 0000:0035."},
      {101, Step::kNameWrite, "Runtime error 101 at 0000:0126."},
      {150, Step::kListCreate, "Runtime error 150 at 0000:0062."},
      {5, Step::kLogRead, "Runtime error 005 at 0000:00B4."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::failure_message(c.number, c.step), c.text);
  }
}

TEST(FailureMessage, EveryStepHasALocationOfItsOwn) {
  std::set<std::pair<int, int>> seen;
  for (const common::Location& row : common::kLocations) {
    EXPECT_TRUE(seen.insert({row.segment, row.offset}).second);
    EXPECT_EQ(common::location_of(row.step).offset, row.offset);
  }
}

TEST(FailureStopDeathTest, FlushesStandardOutputThenEndsWithTheNumber) {
  struct Case {
    int number;
    Step step;
    std::string out;  // "kept" was written before the stop
  };
  const Case cases[] = {
      {101, Step::kNameWrite, "kept\r\nRuntime error 101 at 0000:0126.\r\n"},
      {255, Step::kLogRead, "kept\r\n"},  // Ctrl-C: no message
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    test_support::TempDir dir;
    const std::string path = dir.file("stdout");
    EXPECT_EXIT(
        {
          const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          ::dup2(fd, 1);
          common::BufferedOutput out = common::open_output(1);
          common::write_line(out, "kept");
          common::failure_stop(out, c.number, c.step);
        },
        ::testing::ExitedWithCode(c.number), "");
    EXPECT_EQ(test_support::read_file(path), c.out);
  }
}

}  // namespace
