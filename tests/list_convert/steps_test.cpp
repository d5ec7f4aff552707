// DWNLIST's table of steps, as the failure stop's messages show them.
#include "list_convert/steps.h"

#include <gtest/gtest.h>

#include <string>

#include "common/failure_stop.h"

namespace {

using list_convert::kStops;
using list_convert::Step;

// The locations are part of the messages users see: each step keeps its own for good.
TEST(DwnlistSteps, EachStepShowsItsOwnLocation) {
  struct Case {
    int number;
    Step step;
    const char* text;
  };
  const Case cases[] = {
      {2, Step::kDownloadOpen, "Runtime error 002 at 0000:0035."},
      {150, Step::kListCreate, "Runtime error 150 at 0000:0062."},
      {162, Step::kDownloadSize, "Runtime error 162 at 0000:0079."},
      {100, Step::kRecordRead, "Runtime error 100 at 0000:00C8."},
      {101, Step::kEchoWrite, "Runtime error 101 at 0000:0116."},
      {101, Step::kListWrite, "Runtime error 101 at 0000:0164."},
      {101, Step::kListClose, "Runtime error 101 at 0000:01A0."},
      {162, Step::kDownloadClose, "Runtime error 162 at 0000:01B4."},
      {101, Step::kConvertEnd, "Runtime error 101 at 0000:01C9."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::failure_message(c.number, kStops.location_of(c.step)), c.text);
  }
}

}  // namespace
