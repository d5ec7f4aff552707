// The operating-system layer: every system call the programs make goes through here.
// Each call returns what it did with an error field; a failure carries the program's error number (see
// error_number), never an errno, so callers hand it straight to the failure stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
inline constexpr int kHardwareFailure = 162;  // any failure without a number of its own
inline constexpr int kBreak = 255;            // Ctrl-C: ends the run without a message
// Never shown to a user: the socket calls' "nothing yet" and "no answer in time".
inline constexpr int kNotReady = 300;
inline constexpr int kTimedOut = 301;

// An open file, pipe, device or socket as this layer hands it out. Only the layer looks
// inside: a POSIX file descriptor, or on Windows a slot for one of the handles it opened.
class Descriptor {
 public:
  constexpr Descriptor() = default;
  constexpr explicit Descriptor(int native) : native_(native) {}
  constexpr bool valid() const { return native_ >= 0; }
  constexpr int native() const { return native_; }
  friend constexpr bool operator==(Descriptor, Descriptor) = default;

 private:
  int native_ = -1;
};

inline constexpr Descriptor kStandardInput{0};
inline constexpr Descriptor kStandardOutput{1};
inline constexpr Descriptor kStandardError{2};

// The exit status of a run that did its work.
inline constexpr int kStatusDone = 0;

// What a call did; error is 0 or the error number of the failure.
struct Outcome {
  int error = 0;
};
// Bytes moved; on a failure, the bytes moved before it.
struct Transfer {
  std::size_t bytes = 0;
  int error = 0;
};
struct Opened {
  Descriptor descriptor;  // valid only when error is 0
  int error = 0;
};
struct FileSize {
  std::int64_t size = 0;
  int error = 0;
};

// Maps the platform's error code (errno; GetLastError on Windows) to the error number the
// programs report.
int error_number(int system_error);

// Ctrl-C: installs a SIGINT handler without SA_RESTART, so a blocked read or write
// returns; every call below then reports kBreak. A SIGINT ignored when the program started
// (a background job of a script) stays ignored.
void catch_break();
bool break_requested();

// SIGTERM and SIGINT: blocked outside wait_for (common/local_socket.h), where they only set
// the flag that termination_requested reads, so a resident program can end cleanly. A SIGINT
// ignored at start stays ignored, as in catch_break.
void catch_termination();

// A write to a pipe nobody reads then fails with an error instead of ending the program.
void ignore_broken_pipe();
// A write beyond the file-size limit then fails (kDiskWriteError) instead of ending the
// program without a word.
void ignore_file_size_signal();
bool termination_requested();

// The value of the environment variable name, if it is set.
std::optional<std::string> environment_variable(const char* name);

// descriptor itself, or, when it landed on a standard stream the program was started
// without, a copy above the three with descriptor closed: what is meant for that stream
// must fail, not reach a file or socket opened later. Every call below that makes a descriptor uses it.
Opened above_standard_streams(Descriptor descriptor);

// Opening the programs' fixed file names follows a link only when that is safe: in a
// directory others may write to and with the sticky bit set, a link owned by neither this
// user nor the directory's owner is refused with kAccessDenied, as whoever planted it could
// point it anywhere.
Opened open_read_write(const char* path);
// Opens path for appending without waiting (a FIFO nobody reads gives kDriveNotReady),
// creating it if needed; every write lands at the end. The descriptor stays non-blocking.
Opened open_append_without_waiting(const char* path);
// Creates path for writing only, or empties it if it exists. When path is the very file open
// on distinct_from (same device and inode, through a link say), it fails with
// kAccessDenied before anything is emptied.
Opened create_truncate(const char* path, Descriptor distinct_from = Descriptor());
FileSize file_size(Descriptor descriptor);
bool is_character_device(Descriptor descriptor);
// The reads and writes below wait for a descriptor that is not ready (a non-blocking
// standard stream), as they would on a blocking one.
// Reads at most size bytes; 0 bytes is the physical end.
Transfer read_some(Descriptor descriptor, char* buffer, std::size_t size);
// Reads exactly size bytes; fewer at the end of the file is kDiskReadError.
Transfer read_exact(Descriptor descriptor, char* buffer, std::size_t size);
// Writes all of bytes to a file or pipe; storing fewer is kDiskWriteError.
Transfer write_all(Descriptor descriptor, std::string_view bytes);
// Hands bytes to a character device; one that takes fewer is no failure.
Transfer write_device(Descriptor descriptor, std::string_view bytes);
// Writes all of bytes, never waiting: what finds the descriptor not ready fails (kNotReady).
Transfer write_without_waiting(Descriptor descriptor, std::string_view bytes);
Outcome close(Descriptor descriptor);

// How a resident program goes into the background. Where a process can split in two
// (POSIX), the starter's own run goes on in the background: start_background. Where it
// cannot (Windows), the program starts a copy of itself that runs there from the beginning:
// start_copy_in_background. Each platform answers the other's call with kHardwareFailure.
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
struct Copy {
  Descriptor output;
  Descriptor process;  // for exit_status_of
  int error = 0;
};
Copy start_copy_in_background(const std::vector<std::string>& arguments);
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

}  // namespace os
