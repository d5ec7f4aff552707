// The error numbers the layer's calls report: the numbers the programs show a user, and
// apart from them the two results that only callers inside the programs ever see.
#pragma once

#include <string_view>

namespace os {

// Error numbers the programs report. The operating system's refusals keep the numbers
// the programs have always shown; 100 and up are the run-time library's own.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kDiskReadError = 100;   // a read delivered less than a whole record
inline constexpr int kDiskWriteError = 101;  // a write stored fewer bytes than it was handed
inline constexpr int kWriteProtected = 150;
inline constexpr int kDriveNotReady = 152;
inline constexpr int kOtherFailure = 162;  // any failure without a number of its own
inline constexpr int kBreak = 255;         // Ctrl-C: ends the run without a message

// Never shown to a user: a non-blocking call's "nothing yet", a deadline's "no answer in
// time", and a connection whose peer closed its end before it read what was sent there
// (local endpoints only). Above every number a user sees, so none can be mistaken for one.
inline constexpr int kNotReady = 300;
inline constexpr int kTimedOut = 301;
inline constexpr int kHungUp = 302;

// Maps the platform's error code (errno; GetLastError on Windows) to the error number the
// programs report.
int error_number(int system_error);

// What a refusal with error_number means, in a user's words ("permission denied"); "the
// system refused it" for a number with no words of its own.
std::string_view reason_for(int error_number);

}  // namespace os
