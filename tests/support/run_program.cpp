/*
 * Starts a program in a forked child, with its streams, limits and user set up beforehand, and
 * collects what it writes and how it ends. start_program makes the pipes and forks, and exec_child
 * prepares the child and replaces it with the program. The caller gets a Running, whose out_so_far
 * gathers output across the read functions until finish_program closes the descriptors and waits
 * for the process. run_program does the whole sequence in one call.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#ifndef PROGRAM_LAUNCHER
#define PROGRAM_LAUNCHER ""
#endif

namespace test_support {
namespace {

// Called in the forked child, so the parent sees a failed setup as exit status 127. _exit skips
// the exit handlers and the stdio buffers copied from the parent, which would otherwise be flushed
// twice.
[[noreturn]] void child_fail(const char* what) {
  const std::string text = std::string("run_program child: ") + what + "\n";
  (void)!::write(2, text.data(), text.size());
  _exit(127);
}

// Descriptor 3 of a measured run: where peak_memory reports.
constexpr int kPeakMemoryReport = 3;

// Does not return: it ends in execv or child_fail. Redirections come before chdir, so relative
// stdin and stdout paths start from this process's directory, while a relative program path starts
// from options.cwd.
void exec_child(const std::string& path, const RunOptions& options, int stdin_read,
                int stdout_write, int peak_memory_write) {
  if (options.stdin_path) {
    const int fd = ::open(options.stdin_path->c_str(), O_RDONLY);
    if (fd < 0) child_fail("open stdin");
    ::dup2(fd, 0);
  } else if (options.stdin_fd) {
    if (*options.stdin_fd >= 0) ::dup2(*options.stdin_fd, 0);
  } else {
    ::dup2(stdin_read, 0);
  }
  if (options.stdout_path) {
    // Created before the umask and user changes below, so the file gets this process's mask and
    // owner.
    const int fd = ::open(options.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) child_fail("open stdout");
    ::dup2(fd, 1);
  } else if (options.stdout_fd) {
    if (*options.stdout_fd >= 0) ::dup2(*options.stdout_fd, 1);
  } else {
    ::dup2(stdout_write, 1);
  }
  if (options.stderr_fd) ::dup2(*options.stderr_fd, 2);
  if (options.umask) ::umask(*options.umask);
  // Closed only now, so that no descriptor opened above lands on them.
  if (options.stdin_fd == -1) ::close(0);
  if (options.stdout_fd == -1) ::close(1);
  // Signals as a shell leaves them for a program it starts: the programs set aside what
  // they must themselves.
  ::signal(SIGPIPE, SIG_DFL);
  // Wine, not a Windows program, would have to set SIGXFSZ aside (Windows has no such signal
  // to ignore); under it the limit shows as the failed write a Windows program gets.
  ::signal(SIGXFSZ, kWindowsPrograms ? SIG_IGN : SIG_DFL);
  ::signal(SIGINT, options.ignore_interrupt ? SIG_IGN : SIG_DFL);
  if (options.cwd && ::chdir(options.cwd->c_str()) != 0) child_fail("chdir");
  // Soft and hard limits are set alike, and before the user changes, because raising a hard limit
  // takes privilege.
  if (options.file_size_limit) {
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) child_fail("RLIMIT_FSIZE");
  }
  if (options.open_files_limit) {
    const rlimit limit{*options.open_files_limit, *options.open_files_limit};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) child_fail("RLIMIT_NOFILE");
  }
  if (options.stack_limit) {
    const rlimit limit{*options.stack_limit, *options.stack_limit};
    if (::setrlimit(RLIMIT_STACK, &limit) != 0) child_fail("RLIMIT_STACK");
  }
  for (const auto& [name, value] : options.environment) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) child_fail("setenv");
  }
  if (options.uid) {
    // Groups first, user last: after setuid the process may no longer have the right to change its
    // groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(*options.uid) != 0 ||
        ::setuid(*options.uid) != 0) {
      child_fail("setuid");
    }
  }
  // Each built program goes through the launcher, and in a cross build peak_memory too:
  // without it an emulated program could not start at all.
  std::vector<char*> argv;
  // argv keeps bare pointers, so each string passed here must live until execv; a temporary would
  // leave a dangling entry.
  auto launch = [&argv](const std::string& program) {
    for (const std::string& word : program_launcher())
      argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
  };
  static const std::string peak_memory = PEAK_MEMORY_PATH;
  // With launcher L, peak_memory P and program X, argv becomes L P L X and the arguments when test
  // tools are launched too, otherwise P L X and the arguments.
  if (options.measure_peak_memory) {
    if (LAUNCH_TEST_TOOLS) {
      launch(peak_memory);
    } else {
      argv.push_back(const_cast<char*>(peak_memory.c_str()));
    }
    ::dup2(peak_memory_write, kPeakMemoryReport);
    ::fcntl(kPeakMemoryReport, F_SETFD, 0);  // dup2 onto itself would leave close-on-exec
  }
  launch(path);
  for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  constexpr int kInherited = 7;
  // An open files limit below 8 makes this dup2 fail, as descriptor 7 would be out of range. The
  // flag is cleared separately because dup2 of 7 onto itself changes nothing.
  if (options.inherited_fd) {
    if (::dup2(*options.inherited_fd, kInherited) < 0) child_fail("dup2 inherited");
    ::fcntl(kInherited, F_SETFD, 0);
  }
  // Descriptors beyond the standard three must not reach the program, unless asked for.
  for (int fd = options.measure_peak_memory ? kPeakMemoryReport + 1 : 3; fd < 1024; ++fd) {
    if (!(options.inherited_fd && fd == kInherited)) ::close(fd);
  }
  ::execv(argv.front(), argv.data());
  child_fail("execv");
}

}  // namespace

// Splits the text at semicolons once, on the first call, and drops empty words: "a;;b" gives "a"
// and "b". The static vector keeps the pointers exec_child takes from it valid.
const std::vector<std::string>& program_launcher() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> split;
    const std::string text = PROGRAM_LAUNCHER;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) split.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return split;
  }();
  return words;
}

bool programs_run_natively() {
  return program_launcher().empty();
}

bool programs_run_natively_and_static() {
  return programs_run_natively() && PROGRAMS_STATIC;
}

Running start_program(const std::string& path, const RunOptions& options) {
  int in_pipe[2];
  int out_pipe[2];
  int peak_pipe[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other programs started meanwhile; a stray copy of a
  // write end would hold back end of file.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      (options.measure_peak_memory && ::pipe2(peak_pipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) exec_child(path, options, in_pipe[0], out_pipe[1], peak_pipe[1]);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The parent gives up its write ends, or its own reads would never see the end.
  if (peak_pipe[1] >= 0) ::close(peak_pipe[1]);
  return {pid, in_pipe[1], out_pipe[0], peak_pipe[0], {}};
}

std::string runtime_error_line(int number, const std::string& location) {
  char digits[8];
  // Pads to three digits, so 5 becomes "005".
  std::snprintf(digits, sizeof digits, "%03d", number);
  return std::string("Runtime error ") + digits + " at " + location + ".\r\n";
}

namespace {

// One read of at most limit bytes of standard output into out_so_far; false at its end.
bool read_some_output(Running& running, std::size_t limit = 65536) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(running.stdout_fd, chunk, std::min(limit, sizeof chunk));
    if (got > 0) {
      running.out_so_far.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
    // An interrupted read is tried again; any other error counts as the end of output.
    if (got == 0 || errno != EINTR) return false;
  }
}

}  // namespace

const std::string& read_output(Running& running, std::size_t size) {
  // No more than size: what stays in the pipe keeps holding the program up.
  while (running.out_so_far.size() < size &&
         read_some_output(running, size - running.out_so_far.size())) {
  }
  return running.out_so_far;
}

// A read may take in bytes past the newline; they stay in out_so_far, and finish_program returns
// them with the rest.
const std::string& read_output_line(Running& running) {
  while (running.out_so_far.find('\n') == std::string::npos && read_some_output(running)) {
  }
  return running.out_so_far;
}

// The order matters: closing standard input lets a program that reads to the end finish, and
// draining output before waitpid keeps it from blocking on a full pipe.
RunResult finish_program(Running& running) {
  if (running.stdin_fd >= 0) ::close(running.stdin_fd);
  running.stdin_fd = -1;
  RunResult result;
  while (read_some_output(running)) {
  }
  result.out = std::move(running.out_so_far);
  running.out_so_far.clear();
  ::close(running.stdout_fd);
  running.stdout_fd = -1;
  int status = 0;
  while (::waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (running.peak_memory_fd >= 0) {
    // Zero-filled and read one byte short, so atol finds a terminator. Without a report the result
    // stays -1.
    char text[32] = {};
    if (::read(running.peak_memory_fd, text, sizeof text - 1) > 0)
      result.peak_rss_kib = std::atol(text);
    ::close(running.peak_memory_fd);
    running.peak_memory_fd = -1;
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

// SIGPIPE stays ignored in this process afterwards, so writing to a program that has stopped
// reading returns an error instead of ending the test.
RunResult run_program(const std::string& path, const RunOptions& options) {
  Running running = start_program(path, options);
  RunResult result;
  // Feed standard input and drain standard output together, so neither pipe fills up.
  std::size_t fed = 0;
  const std::string& input = options.stdin_bytes;
  if (options.stdin_path) fed = input.size();
  ::fcntl(running.stdin_fd, F_SETFL, O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);
  char chunk[65536];
  while (fed < input.size()) {
    pollfd fds[2] = {{running.stdin_fd, POLLOUT, 0}, {running.stdout_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The program has closed its standard input; the remaining bytes are dropped and its output is
    // still collected.
    if (fds[0].revents & (POLLERR | POLLHUP)) break;
    if (fds[0].revents & POLLOUT) {
      const ssize_t put = ::write(running.stdin_fd, input.data() + fed, input.size() - fed);
      if (put < 0 && errno != EINTR && errno != EAGAIN) break;
      if (put > 0) fed += static_cast<std::size_t>(put);
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t got = ::read(running.stdout_fd, chunk, sizeof chunk);
      if (got > 0) result.out.append(chunk, static_cast<std::size_t>(got));
    }
  }
  RunResult rest = finish_program(running);
  // Output read while feeding came first, so it goes in front of what finish_program drained.
  rest.out.insert(0, result.out);
  return rest;
}

}  // namespace test_support
