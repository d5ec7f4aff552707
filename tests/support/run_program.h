// Runs a built program the way a user's shell would: arguments, standard input bytes
// or file, standard output to a pipe or a file, working directory and limits.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct RunOptions {
  std::vector<std::string> args;
  std::string stdin_bytes;                 // fed through a pipe that is then closed
  std::optional<std::string> stdin_path;   // opened read-only as standard input instead
  std::optional<std::string> stdout_path;  // created or emptied and used as standard output
  std::optional<std::string> cwd;
  std::optional<rlim_t> file_size_limit;   // RLIMIT_FSIZE; SIGXFSZ as a shell leaves it
  std::optional<rlim_t> open_files_limit;  // RLIMIT_NOFILE
  std::optional<rlim_t> stack_limit;       // RLIMIT_STACK
  bool ignore_interrupt = false;           // SIGINT ignored at exec, as for a script's `&` job
  // This process's descriptor handed down as descriptor 7, as `7>&1` in a shell would.
  std::optional<int> inherited_fd;
  std::optional<uid_t> uid;  // run as this user (and its group id)
  // Set in the program's environment, over what this process has.
  std::vector<std::pair<std::string, std::string>> environment;
  // This process's descriptor as the program's standard input or output instead of a pipe;
  // -1 starts the program with that stream not open.
  std::optional<int> stdin_fd;
  std::optional<int> stdout_fd;
  // This process's descriptor as the program's standard error instead of this process's own.
  std::optional<int> stderr_fd;
  std::optional<mode_t> umask;  // the program's file mode creation mask
  // Fills RunResult::peak_rss_kib; the program then runs under tests/support/peak_memory.cpp,
  // so a signal sent to the run's pid reaches that and not the program.
  bool measure_peak_memory = false;
};

struct RunResult {
  int exit_status = -1;  // -1 when a signal ended the program
  int term_signal = 0;
  std::string out;         // what reached the standard output pipe
  long peak_rss_kib = -1;  // the program's peak resident memory, when measured
};

RunResult run_program(const std::string& path, const RunOptions& options);

// What every program under test is started through: an argv prefix given by the build (wine
// for the Windows programs, an emulator in a cross build), empty when programs run directly.
const std::vector<std::string>& program_launcher();

// True when the programs under test start as the kernel starts them, nothing in front of them
// (no emulator such as qemu-user, no wine)...
bool programs_run_natively();
// ...and load nothing at start (a sanitizer build's programs load the sanitizer's libraries).
// What a test sees beneath a program (the handles it starts with, its resident memory) is
// the program's own only then.
bool programs_run_natively_and_static();

// True when the programs under test are the Windows build (run under wine). Where Windows
// gives another number than Linux for the same condition, a test says which through this.
constexpr bool kWindowsPrograms = TEST_PROGRAMS_WINDOWS;
constexpr int on_windows(int linux_number, int windows_number) {
  return kWindowsPrograms ? windows_number : linux_number;
}

// The line the failure stop writes: "Runtime error NNN at LOCATION." and CR LF.
std::string runtime_error_line(int number, const std::string& location);

// A run whose standard input stays open until the test finishes it.
struct Running {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int peak_memory_fd = -1;  // where peak_memory reports, when measured
  std::string out_so_far;   // standard output the test has read already (read_output)
};

Running start_program(const std::string& path, const RunOptions& options);
// Reads standard output until it holds at least size bytes in all, or ends; returns all of it
// so far. What the program has written is the condition a test waits for.
const std::string& read_output(Running& running, std::size_t size);
// Reads standard output until it holds a newline, or ends; returns all of it so far.
const std::string& read_output_line(Running& running);
// Closes standard input, collects standard output and the exit status.
RunResult finish_program(Running& running);

}  // namespace test_support
