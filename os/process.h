// The process itself: its arguments, its environment, its descriptors, how a resident program
// goes into the background, and its end.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/descriptor.h"

namespace os {

// The value of the environment variable name, if it is set.
std::optional<std::string> environment_variable(const char* name);

// How a resident program goes into the background. Where a process can split in two
// (POSIX), the starter's own run goes on in the background: start_background. Where it
// cannot (Windows), the program starts a copy of itself that runs there from the beginning:
// start_copy_in_background. Each platform answers the other's call with kOtherFailure.
#ifdef _WIN32
inline constexpr bool kBackgroundIsACopy = true;
#else
inline constexpr bool kBackgroundIsACopy = false;
#endif

// Splits the program in two: the copy that goes on in the background has left the
// starter's session, works from the root directory and has its standard streams on the
// null device; the starter's copy carries on as it was.
struct Started {
  bool in_background = false;  // true in the copy that goes on in the background
  int error = 0;
};
Started start_background();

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

// The arguments after the program's name as the platform's start-up splits the command
// line (double quotes group), in the code page the console shows (Windows).
std::vector<std::string> program_arguments(int argc, char** argv);

// The command tail (what follows the program's name) in the pieces the platform keeps:
// POSIX hands over the shell's arguments, which single spaces join back into the tail;
// Windows keeps the raw tail, one piece, in the console's code page.
std::vector<std::string> command_tail_pieces(int argc, char** argv);

[[noreturn]] void exit_process(int status);

// Closes every descriptor above the standard three except those in keep: a resident
// program must not hold a pipe or file its starter handed down.
void close_other_descriptors(std::span<const Descriptor> keep);

// A descriptor that holds one place (on /dev/null), to be given up for a moment when no
// other is left.
Opened open_spare_descriptor();

}  // namespace os
