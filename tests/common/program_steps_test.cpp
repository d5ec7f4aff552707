// Each program's table of steps, as the failure stop's messages show them.
#include <gtest/gtest.h>

#include <string>

#include "common/failure_stop.h"
#include "list_convert/steps.h"
#include "log_filter/steps.h"

namespace {

using Dwnlist = list_convert::Step;
using Xferpick = log_filter::Step;

// The locations are part of the messages users see: each step keeps its own for good.
TEST(ProgramSteps, EachStepShowsItsOwnLocation) {
  struct Case {
    const char* program;
    int number;
    // The calls are unqualified: the step's enum type leads the compiler to location_of in that
    // program's own namespace, so one name serves both tables.
    common::Location where;  // location_of of the program's step
    const char* text;
  };
  // The texts are written out by hand and not built from the tables, so a changed row no longer
  // matches. XFERPICK's kNameWrite and kFilterEnd both show 101 here, and only 0000:0126 against
  // 0000:0152 tells them apart. A step added to either program needs a row of its own here to be
  // covered.
  const Case cases[] = {
      {"XFERPICK", 101, location_of(Xferpick::kUsageWrite), "Runtime error 101 at 0000:0041."},
      {"XFERPICK", 5, location_of(Xferpick::kLogRead), "Runtime error 005 at 0000:00B4."},
      {"XFERPICK", 101, location_of(Xferpick::kNameWrite), "Runtime error 101 at 0000:0126."},
      {"XFERPICK", 101, location_of(Xferpick::kFilterEnd), "Runtime error 101 at 0000:0152."},
      {"DWNLIST", 2, location_of(Dwnlist::kDownloadOpen), "Runtime error 002 at 0000:0035."},
      {"DWNLIST", 150, location_of(Dwnlist::kListCreate), "Runtime error 150 at 0000:0062."},
      {"DWNLIST", 162, location_of(Dwnlist::kDownloadSize), "Runtime error 162 at 0000:0079."},
      {"DWNLIST", 100, location_of(Dwnlist::kRecordRead), "Runtime error 100 at 0000:00C8."},
      {"DWNLIST", 101, location_of(Dwnlist::kEchoWrite), "Runtime error 101 at 0000:0116."},
      {"DWNLIST", 101, location_of(Dwnlist::kListWrite), "Runtime error 101 at 0000:0164."},
      {"DWNLIST", 101, location_of(Dwnlist::kListClose), "Runtime error 101 at 0000:01A0."},
      {"DWNLIST", 162, location_of(Dwnlist::kDownloadClose), "Runtime error 162 at 0000:01B4."},
      {"DWNLIST", 101, location_of(Dwnlist::kConvertEnd), "Runtime error 101 at 0000:01C9."},
  };
  for (const Case& c : cases) {
    // The program's name is part of the trace because the message itself does not say whose step
    // it shows.
    SCOPED_TRACE(std::string(c.program) + ": " + c.text);
    EXPECT_EQ(common::failure_message(c.number, c.where), c.text);
  }
}

}  // namespace
