// XFERPICK's table of steps, as the failure stop's messages show them.
#include "log_filter/steps.h"

#include <gtest/gtest.h>

#include <string>

#include "common/failure_stop.h"

namespace {

using log_filter::kStops;
using log_filter::Step;

// The locations are part of the messages users see: each step keeps its own for good.
TEST(XferpickSteps, EachStepShowsItsOwnLocation) {
  struct Case {
    int number;
    Step step;
    const char* text;
  };
  const Case cases[] = {
      {101, Step::kUsageWrite, "Runtime error 101 at 0000:0041."},
      {5, Step::kLogRead, "Runtime error 005 at 0000:00B4."},
      {101, Step::kNameWrite, "Runtime error 101 at 0000:0126."},
      {101, Step::kFilterEnd, "Runtime error 101 at 0000:0152."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::failure_message(c.number, kStops.location_of(c.step)), c.text);
  }
}

}  // namespace
