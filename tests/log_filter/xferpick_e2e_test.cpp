// Runs the built XFERPICK as a batch file would and compares bytes and exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/log_filter/received_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using log_filter_test::received_list;
using log_filter_test::received_log;
using test_support::on_windows;
using test_support::RunOptions;
using test_support::RunResult;

const std::string kUsage =
    "XFERPICK (2/5/92) - DSZLOG to File List Filter\r\n"
    "\r\n"
    "This filter program scans a DSZLOG file and returns selected\r\n"
    "information in the form of a file list.\r\n"
    "\r\n"
    "Usage: XFERPICK -I <DSZLOG >LISTING    ;list incoming files\r\n"
    "       XFERPICK -O <DSZLOG >LISTING    ;list outgoing files\r\n"
    "       XFERPICK -A <DSZLOG >LISTING    ;list all files\r\n"
    "\r\n"
    "Examples:\r\n"
    "  XFERPICK -I <%DSZLOG% >UPLOAD.LST\r\n"
    "      Creates a list of files uploaded\r\n"
    "  XFERPICK -O <%DSZLOG% >DOWNLD.LST\r\n"
    "      Creates a list of files downloaded\r\n";

const std::string kLog =
    "Z  46532 19200 bps 1758 cps   0 errors    10 1024 C:\\UP\\GAME.ZIP 1234\r\n"
    "z  12000  2400 bps  230 cps   0 errors     3 1024 C:\\FILES\\NEWS.TXT 77\r\n"
    "E      0  2400 bps    0 cps   9 errors     0 1024 C:\\UP\\BROKEN.ZIP 77\r\n"
    "l   1000  2400 bps  230 cps   0 errors     3 1024 C:\\FILES\\LOST.TXT 77\r\n"
    "\r\n"
    "S   2048  9600 bps  960 cps   0 errors     0 1024 C:\\UP\\SEND.ARC 5\r\n"
    "s   4096  9600 bps  960 cps   0 errors     0 1024 C:\\FILES\\DOC.ZIP 5\r\n"
    "R few words here\r\n";

RunResult xferpick(std::vector<std::string> args, std::string input) {
  RunOptions options;
  options.args = std::move(args);
  options.stdin_bytes = std::move(input);
  return test_support::run_program(XFERPICK_PATH, options);
}

// Command line and log in, list and exit status out: one row a case.
TEST(Xferpick, GivesTheListAndStatusOfEachCase) {
  const std::string line300 = "Z 2 3 4 5 6 7 8 9 10 " + std::string(279, 'N') + " 12";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    int status;
  };
  const Case cases[] = {
      // Wrong command lines give the usage text.
      {"no argument", {}, kLog, kUsage, 1},
      {"one empty argument", {""}, kLog, kUsage, 1},
      {"two modes", {"-I", "-O"}, kLog, kUsage, 1},
      {"two modes in one argument", {"-I -O"}, kLog, kUsage, 1},
      {"unknown mode", {"-X"}, kLog, kUsage, 1},
      {"two dashes", {"--"}, kLog, kUsage, 1},
      {"a dash alone", {"-"}, kLog, kUsage, 1},
      {"a slash alone", {"/"}, kLog, kUsage, 1},
      {"a digit", {"9"}, kLog, kUsage, 1},
      {"a full-width I", {"-\xEF\xBC\xA9"}, kLog, kUsage, 1},
      // Each mode lists its names.
      {"-I", {"-I"}, kLog, "C:\\UP\\GAME.ZIP\r\nC:\\UP\\SEND.ARC\r\n\r\n", 0},
      {"/i", {"/i"}, kLog, "C:\\UP\\GAME.ZIP\r\nC:\\UP\\SEND.ARC\r\n\r\n", 0},
      {"-O", {"-O"}, kLog, "C:\\FILES\\NEWS.TXT\r\nC:\\FILES\\DOC.ZIP\r\n", 0},
      {"o", {"o"}, kLog, "C:\\FILES\\NEWS.TXT\r\nC:\\FILES\\DOC.ZIP\r\n", 0},
      {"-Anything",
       {"-Anything"},
       kLog,
       "C:\\UP\\GAME.ZIP\r\nC:\\FILES\\NEWS.TXT\r\nC:\\UP\\SEND.ARC\r\nC:\\FILES\\DOC.ZIP\r\n\r\n",
       0},
      // The rules of reading the log as text.
      {"empty input", {"-I"}, "", "", 0},
      {"LF-only log",
       {"-I"},
       "Z 2 3 4 5 6 7 8 9 10 FIRST 12\nZ 2 3 4 5 6 7 8 9 10 SECOND 12\n",
       "FIRST\r\nSECOND\r\n",
       0},
      {"Ctrl-Z ends the input",
       {"-I"},
       "Z 2 3 4 5 6 7 8 9 10 A 12\r\n\x1AZ 2 3 4 5 6 7 8 9 10 B\r\n",
       "A\r\n",
       0},
      {"last line without CR",
       {"-I"},
       "Z 2 3 4 5 6 7 8 9 10 A\r\nR 2 3 4 5 6 7 8 9 10 B",
       "A\r\nB\r\n",
       0},
      {"300-character line is cut to 255",
       {"-I"},
       line300 + "\r\nR 2 3 4 5 6 7 8 9 10 NEXT\r\n",
       std::string(255 - 21, 'N') + "\r\nNEXT\r\n",
       0},
      {"CR alone ends lines",
       {"-I"},
       "Z 2 3 4 5 6 7 8 9 10 A\rZ 2 3 4 5 6 7 8 9 10 B\r",
       "A\r\nB\r\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = xferpick(c.args, c.input);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exit_status, c.status);
  }
}

// An LF-only log, as today's writers leave it, and one that CR LF and LF writers both
// appended to give the list of the same log in CR LF, byte for byte.
TEST(Xferpick, LfOnlyAndMixedLogsGiveTheListOfTheCrLfLog) {
  std::string crlf;
  std::string lf;
  std::string mixed;
  for (int i = 0; i < 3000; ++i) {
    const std::string code = i % 3 == 0 ? "Z" : i % 3 == 1 ? "z" : "E";
    const std::string line = code + " " + std::to_string(1000 + i) +
                             " 19200 bps 1758 cps   0 errors    10 1024 C:\\UP\\F" +
                             std::to_string(i) + ".ZIP " + std::to_string(i);
    crlf += line + "\r\n";
    lf += line + "\n";
    mixed += line + (i % 7 < 3 ? "\n" : "\r\n");
  }
  for (const char* mode : {"-I", "-O", "-A"}) {
    SCOPED_TRACE(mode);
    const RunResult reference = xferpick({mode}, crlf);
    ASSERT_EQ(reference.exit_status, 0);
    ASSERT_GT(reference.out.size(), 10000u);
    for (const std::string* log : {&lf, &mixed}) {
      const RunResult run = xferpick({mode}, *log);
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.out, reference.out);
    }
  }
}

TEST(Xferpick, FullDiskEndsWith101AndKeepsTheBlocksWrittenOut) {
  test_support::TempDir dir;
  const std::string why = test_support::mount_private_tmpfs(dir.path(), 8192);
  if (!why.empty()) GTEST_SKIP() << "no private tmpfs here: " << why;
  RunOptions options;
  options.args = {"-I"};
  options.stdin_bytes = received_log(2000);
  options.stdout_path = dir.file("UPLOAD.LST");
  const RunResult run = test_support::run_program(XFERPICK_PATH, options);
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(test_support::read_file(dir.file("UPLOAD.LST")), received_list(2000).substr(0, 8192));
}

TEST(Xferpick, FileSizeLimitEndsWith101AndKeepsTheBlocksWrittenOut) {
  test_support::TempDir dir;
  RunOptions options;
  options.args = {"-A"};
  options.stdin_bytes = received_log(200);
  options.stdout_path = dir.file("ALL.LST");
  options.file_size_limit = 1024;
  const RunResult run = test_support::run_program(XFERPICK_PATH, options);
  // Windows knows no file-size limit; wine reports Linux's as a general failure
  // (ERROR_GEN_FAILURE), which has no number but 162.
  EXPECT_EQ(run.exit_status, on_windows(101, 162));
  EXPECT_EQ(test_support::read_file(dir.file("ALL.LST")), received_list(200).substr(0, 1024));
}

TEST(Xferpick, OutputToTheNullDeviceIsACharacterDeviceThatTakesEveryLine) {
  // /dev/null, and NUL on Windows (wine shows the one as the other): a line at a time.
  RunOptions options;
  options.args = {"-A"};
  options.stdin_bytes = received_log(200);
  options.stdout_path = "/dev/null";
  EXPECT_EQ(test_support::run_program(XFERPICK_PATH, options).exit_status, 0);
}

// Whatever the limit, the list holds what writing one block at a time leaves: every byte
// up to the limit; the run ends with 101 unless the whole list fits.
TEST(Xferpick, FileSizeLimitsAtEveryBlockEdgeLeaveWhatBlockAtATimeWritingLeaves) {
  test_support::TempDir dir;
  const std::string list = received_list(200);
  std::vector<std::size_t> limits = {list.size() - 1, list.size(), list.size() + 1};
  for (std::size_t edge = 0; edge <= 5 * 128; edge += 128) {
    for (const std::size_t limit : {edge, edge + 1, edge + 127}) limits.push_back(limit);
  }
  for (const std::size_t limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    RunOptions options;
    options.args = {"-A"};
    options.stdin_bytes = received_log(200);
    options.stdout_path = dir.file("ALL.LST");
    options.file_size_limit = limit;
    const RunResult run = test_support::run_program(XFERPICK_PATH, options);
    const bool fits = limit >= list.size();
    EXPECT_EQ(run.exit_status, fits ? 0 : on_windows(101, 162));
    EXPECT_EQ(test_support::read_file(dir.file("ALL.LST")),
              list.substr(0, std::min(limit, list.size())));
  }
}

TEST(Xferpick, OutputToAFileEndsWithTheFailureMessageAfterTheNames) {
  // Standard input a directory: the read fails with "access denied" after nothing was listed.
  // Windows refuses to read a directory as an unknown function (ERROR_INVALID_FUNCTION), a
  // failure without a number of its own.
  test_support::TempDir dir;
  RunOptions options;
  options.args = {"-I"};
  options.stdin_path = dir.path();
  options.stdout_path = dir.file("out");
  const RunResult run = test_support::run_program(XFERPICK_PATH, options);
  EXPECT_EQ(run.exit_status, on_windows(5, 162));
  EXPECT_EQ(test_support::read_file(dir.file("out")),
            test_support::runtime_error_line(on_windows(5, 162), "0000:00B4"));
}

TEST(Xferpick, StandardStreamsItCannotUseStopTheRun) {
  // An epoll descriptor refuses read and write (EINVAL): a failure with no number of its own.
  const int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  ASSERT_GE(epoll_fd, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<int> stdin_fd;
    std::optional<int> stdout_fd;
    int status;
    std::string out;  // only seen when standard output is the pipe
  };
  // Wine gives a program started without standard input a handle that refuses reading as an
  // unknown function (no number of its own), where Windows would give none (6).
  const Case cases[] = {
      {"standard input not open",
       {"-I"},
       -1,
       {},
       on_windows(6, 162),
       test_support::runtime_error_line(on_windows(6, 162), "0000:00B4")},
      {"standard input an epoll descriptor",
       {"-I"},
       epoll_fd,
       {},
       162,
       "Runtime error 162 at 0000:00B4.\r\n"},
      {"standard output not open", {"-A"}, {}, -1, 6, ""},
      {"standard output an epoll descriptor", {"-A"}, {}, epoll_fd, 162, ""},
      {"usage text with standard output not open", {}, {}, -1, 6, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.args = c.args;
    options.stdin_bytes = kLog;
    options.stdin_fd = c.stdin_fd;
    options.stdout_fd = c.stdout_fd;
    const RunResult run = test_support::run_program(XFERPICK_PATH, options);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, c.out);
  }
  ::close(epoll_fd);
}

TEST(Xferpick, CtrlCWhileWaitingForInputEndsWith255AndNoMessage) {
  RunOptions options;
  options.args = {"-I"};
  test_support::Running running = test_support::start_program(XFERPICK_PATH, options);
  ::signal(SIGPIPE, SIG_IGN);
  // Eight names of 14 characters fill the first 128-byte block to its last byte: once that
  // comes out, XFERPICK has taken in all it was given and goes back to wait for more.
  std::string first;
  std::string names;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "EARLY" + std::to_string(i) + "FILE.ZIP";
    first += "Z 2 3 4 5 6 7 8 9 10 " + name + " 12\r\n";
    names += name + "\r\n";
  }
  ASSERT_EQ(names.size(), 128u);
  ASSERT_EQ(::write(running.stdin_fd, first.data(), first.size()),
            static_cast<ssize_t>(first.size()));
  ASSERT_EQ(test_support::read_output(running, 128).size(), 128u);
  ::kill(running.pid, SIGINT);  // wine hands it to the program as a console Ctrl-C
  // Had the break come just before the read began, this line ends that read; it must not be
  // listed either way.
  // Wine hands the break over from a thread of its own, some time after the signal: a line
  // written now could come before it and be listed.
  const std::string late = "Z 2 3 4 5 6 7 8 9 10 LATE.ZIP 12\r\n";
  if (!test_support::kWindowsPrograms) (void)!::write(running.stdin_fd, late.data(), late.size());
  // The pipe stays open: only the break can end the run.
  const int stdin_fd = running.stdin_fd;
  running.stdin_fd = -1;
  const RunResult run = test_support::finish_program(running);
  ::close(stdin_fd);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, names);
}

// Waits until path holds exactly expected (the program writes it while the test waits).
bool file_becomes(const std::string& path, const std::string& expected) {
  for (int i = 0; i < 5000; ++i) {
    if (test_support::file_exists(path) && test_support::read_file(path) == expected) return true;
    ::usleep(1000);
  }
  return false;
}

// A log followed as it grows: whenever XFERPICK waits for more, its list file holds every
// whole 128-byte block of the names so far (and only those, as one block at a time would);
// Ctrl-C while it waits ends it with 255 and the rest of the list written out.
TEST(Xferpick, ASlowlyFedLogHasItsWholeBlocksOutWhileXferpickWaitsAndCtrlCFlushesTheRest) {
  test_support::TempDir dir;
  const std::string path = dir.file("UPLOAD.LST");
  RunOptions options;
  options.args = {"-I"};
  options.stdout_path = path;
  test_support::Running running = test_support::start_program(XFERPICK_PATH, options);
  ::signal(SIGPIPE, SIG_IGN);
  std::string list;
  for (int piece = 0; piece < 12; ++piece) {
    std::string log;
    for (int i = 0; i <= piece; ++i) {  // names of every length, so blocks end mid-name
      const std::string name = std::string(static_cast<std::size_t>(1 + (piece * 7 + i) * 5 % 90),
                                           static_cast<char>('A' + piece));
      log += "Z 1 2 3 4 5 6 7 8 9 " + name + " 12" + (i % 2 ? "\n" : "\r\n");
      log += "z 1 2 3 4 5 6 7 8 9 NOT.ME 12\r\n";
      list += name + "\r\n";
    }
    // Half a line more: it must wait for the rest before it can take that line.
    log += piece % 2 ? "Z 1 2 3 4 5 6 7 8" : "";
    ASSERT_EQ(::write(running.stdin_fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
    const std::string whole = list.substr(0, list.size() / 128 * 128);
    ASSERT_TRUE(file_becomes(path, whole)) << "piece " << piece;
    if (piece % 2) {
      const std::string rest = " 9 HALF.ZIP 12\r\n";
      ASSERT_EQ(::write(running.stdin_fd, rest.data(), rest.size()),
                static_cast<ssize_t>(rest.size()));
      list += "HALF.ZIP\r\n";
    }
  }
  // A last name that completes a block and starts another: once that block is out, XFERPICK
  // has taken every line it was given and waits, holding a tail only the break writes out.
  const std::string last(128 - list.size() % 128 + 10, 'Y');
  const std::string last_line = "Z 1 2 3 4 5 6 7 8 9 " + last + " 12\r\n";
  ASSERT_EQ(::write(running.stdin_fd, last_line.data(), last_line.size()),
            static_cast<ssize_t>(last_line.size()));
  list += last + "\r\n";
  ASSERT_EQ(list.size() % 128, 12u);
  ASSERT_TRUE(file_becomes(path, list.substr(0, list.size() / 128 * 128)));
  ::kill(running.pid, SIGINT);
  // Had the break come just before the read began, this line ends that read; it must not be
  // listed either way. (Not under wine, which hands the break over from a thread of its own
  // some time after the signal, as Windows does a Ctrl-C: a line written now may come first.)
  const std::string late = "Z 2 3 4 5 6 7 8 9 10 LATE.ZIP 12\r\n";
  if (!test_support::kWindowsPrograms) (void)!::write(running.stdin_fd, late.data(), late.size());
  const int stdin_fd = running.stdin_fd;
  running.stdin_fd = -1;  // the pipe stays open: only the break can end the wait
  const RunResult run = test_support::finish_program(running);
  ::close(stdin_fd);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(test_support::read_file(path), list);
}

TEST(Xferpick, EndsQuietlyWhenItsReaderHasGone) {
  RunOptions options;
  options.args = {"-A"};
  test_support::Running running = test_support::start_program(XFERPICK_PATH, options);
  ::close(running.stdout_fd);  // the reader goes away before anything is written
  ::signal(SIGPIPE, SIG_IGN);
  const std::string log = received_log(2000);
  std::size_t fed = 0;
  while (fed < log.size()) {
    const ssize_t put = ::write(running.stdin_fd, log.data() + fed, log.size() - fed);
    if (put <= 0) break;
    fed += static_cast<std::size_t>(put);
  }
  ::close(running.stdin_fd);
  int status = 0;
  ::waitpid(running.pid, &status, 0);
  if (test_support::kWindowsPrograms) {
    // No SIGPIPE on Windows: the write fails (ERROR_NO_DATA or ERROR_PIPE_NOT_CONNECTED),
    // a failure without a number of its own, whose message has nowhere to go.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 162);
  } else {
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  }
}

}  // namespace
