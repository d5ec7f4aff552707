// How a resident program goes into the background. Where a process can split in two
// (POSIX), the starter's own run goes on in the background: start_background. Where it
// cannot (Windows), the program starts a copy of itself that runs there from the beginning
// (start_copy_in_background), and in that copy start_background answers as in the half of a
// split that goes on. Either way the copy has its standard input and output on the null
// device and reports how its start went on a channel of its own, its standard error, which
// the starter reads to its end; from end_report on, the copy holds nothing of the starter's.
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
// Windows: in the copy start_copy_in_background started, the copy's half (it moves to the
// root directory of its drive); anywhere else kOtherFailure.
struct Started {
  bool in_background = false;  // true in the copy that goes on in the background
  int error = 0;
  Descriptor report;  // the copy's writing end, or the starter's reading end
};
Started start_background();
// Closes this side of the report: the copy's standard error goes to the null device from
// here on.
void end_report(const Started& started);

// True in the copy start_copy_in_background started; never on POSIX.
bool is_background_copy();

// This program run again with arguments as the copy that goes on in the background (Windows),
// away from the starter's console and Ctrl-C, in the same directory, with its standard input
// and output on the null device and its standard error the report, whose reading end is
// report here. It is handed no other handle of this process's.
struct BackgroundCopy {
  Descriptor report;
  Descriptor process;  // for exit_status_of
  int error = 0;
};
BackgroundCopy start_copy_in_background(const std::vector<std::string>& arguments);
// The copy's exit status, once it has ended; closes process.
int exit_status_of(Descriptor process);

}  // namespace os
