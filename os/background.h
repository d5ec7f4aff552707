// How a resident program goes into the background. Where a process can split in two
// (POSIX), the starter's own run goes on in the background: start_background. Where it
// cannot (Windows), the program starts a copy of itself that runs there from the beginning:
// start_copy_in_background. Each platform answers the other's call with kOtherFailure.
#pragma once

#include <string>
#include <vector>

#include "os/descriptor.h"

namespace os {

#ifdef _WIN32
inline constexpr bool kBackgroundIsACopy = true;
#else
inline constexpr bool kBackgroundIsACopy = false;
#endif

// Splits the program in two: the copy that goes on in the background has left the
// starter's session, works from the root directory and has its standard input and output
// on the null device; the starter's copy carries on as it was. The two are joined by a
// channel of their own, report: the copy writes how its start went there, its standard
// error, until end_report, and the starter reads that until its end, which comes then or
// when the copy ends. The channel takes no descriptor of the copy's beyond the three.
struct Started {
  bool in_background = false;  // true in the copy that goes on in the background
  int error = 0;
  Descriptor report;  // the copy's writing end, or the starter's reading end
};
Started start_background();
// Closes this side of the report: the copy's standard error goes to the null device from
// here on.
void end_report(const Started& started);

// This program run again with arguments, away from the starter's console and Ctrl-C, in
// the same directory, with nothing to read and its standard output and error both on a
// pipe whose reading end is output.
struct BackgroundCopy {
  Descriptor output;
  Descriptor process;  // for exit_status_of
  int error = 0;
};
BackgroundCopy start_copy_in_background(const std::vector<std::string>& arguments);
// The copy's exit status, once it has ended; closes process.
int exit_status_of(Descriptor process);

}  // namespace os
