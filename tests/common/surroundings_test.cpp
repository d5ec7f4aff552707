// XFERPICK and DWNLIST in surroundings every Unix filter meets, one table for both: a
// non-blocking standard output, a terminal that lags, a Ctrl-C while output is held up, and
// one it was started to ignore. What only one of them meets is in its own folder's
// surroundings test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "tests/list_convert/sample_lists.h"
#include "tests/log_filter/received_files.h"
#include "tests/support/held_up_output.h"
#include "tests/support/lagging_terminal.h"
#include "tests/support/pipes_and_sockets.h"
#include "tests/support/process_watch.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::RunOptions;
using test_support::RunResult;

// A run of one program: what it is given, and what it must give back.
struct Work {
  std::unique_ptr<test_support::TempDir> dir = std::make_unique<test_support::TempDir>();
  RunOptions options;
  // Through standard input: before the first 128 bytes of output are read, and after.
  std::string input_before;
  std::string input_after;
  std::string out;                  // all of standard output
  std::optional<std::string> list;  // what the run leaves in "filelist", where it writes one
};

Work xferpick_names(int names) {
  Work work;
  test_support::write_file(work.dir->file("DSZLOG"), log_filter_test::received_log(names));
  work.options.args = {"-I"};
  work.options.stdin_path = work.dir->file("DSZLOG");
  work.out = log_filter_test::received_list(names);
  return work;
}

// Once the first 128-byte block is out, XFERPICK has set up its signals and taken in all it
// was given: it waits for more.
Work xferpick_waiting_for_more() {
  Work work;
  work.options.args = {"-I"};
  work.input_before = log_filter_test::received_log(9);
  work.input_after = log_filter_test::received_log(12).substr(work.input_before.size());
  work.out = log_filter_test::received_list(12);
  return work;
}

Work dwnlist_records(int count) {
  Work work;
  const auto records = list_convert_test::numbered_list(count);
  test_support::write_file(work.dir->file("filelst.dwn"), records.bytes);
  work.options.cwd = work.dir->path();
  work.out = records.echo;
  work.list = records.list;
  return work;
}

// Once output is seen, DWNLIST has set up its signals and is in the middle of the list.
Work dwnlist_midway() {
  return dwnlist_records(10000);
}

struct Program {
  const char* name;
  const char* path;
  Work (*work)(int units);                // units of input: names in a log, records in a list
  int pipe_units;                         // to fill a small pipe again and again
  int terminal_units;                     // to hold up a lagging terminal
  int held_up_units;                      // far more than a pipe holds
  Work (*midway)();                       // when a Ctrl-C comes after the first 128 bytes out
  const char* ignored_ctrl_c_on_windows;  // why that row is skipped there
};

const Program kPrograms[] = {
    {"XFERPICK", XFERPICK_PATH, xferpick_names,
     20000,  // 300 KB of names
     16000,  // 252 KB
     20000, xferpick_waiting_for_more,
     "wine now and then turns a SIGINT ignored at start into a Ctrl-C all the same"},
    {"DWNLIST", DWNLIST_PATH, dwnlist_records,
     5000,  // 220 KB of echo lines
     5000, 10000, dwnlist_midway,
     "not yet on Windows: a Ctrl-C ignored at start is not kept ignored there"},
};

// A row as GoogleTest shows it, and as CTest then names its tests:
// Programs/Surroundings.NonBlockingStandardOutputIsWaitedFor/XFERPICK.
void PrintTo(const Program& program, std::ostream* out) {
  *out << program.name;
}

class Surroundings : public ::testing::TestWithParam<Program> {};

// Waits until the pipe whose reading end is read_fd is full: its writer can put in no more.
bool wait_until_pipe_full(int read_fd) {
  const int capacity = ::fcntl(read_fd, F_GETPIPE_SZ);
  return test_support::eventually(
      [&] {
        int queued = 0;
        ::ioctl(read_fd, FIONREAD, &queued);
        return queued + 128 > capacity;
      },
      std::chrono::seconds(10));
}

void expect_list_written(const Work& work) {
  if (work.list) {
    EXPECT_TRUE(test_support::read_file(work.dir->file("filelist")) == *work.list);
  }
}

TEST_P(Surroundings, NonBlockingStandardOutputIsWaitedFor) {
  // The pipe fills long before the last line; a stream that is not ready is waited for as a
  // blocking one would be, and no internal number shows.
  const Program& program = GetParam();
  Work work = program.work(program.pipe_units);
  test_support::Pipe out;
  ASSERT_TRUE(out.made());
  ASSERT_EQ(::fcntl(out.write_end(), F_SETFL, O_NONBLOCK), 0);
  // A small pipe, read only once full: the program finds it full again and again on the way.
  ::fcntl(out.read_end(), F_SETPIPE_SZ, 4096);
  work.options.stdout_fd = out.write_end();
  test_support::Running running = test_support::start_program(program.path, work.options);
  out.close_write_end();
  EXPECT_TRUE(wait_until_pipe_full(out.read_end()));
  const std::string shown = out.drained();
  const RunResult run = test_support::finish_program(running);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(shown == work.out) << shown.substr(shown.size() -
                                                 std::min<std::size_t>(80, shown.size()));
  expect_list_written(work);
}

TEST_P(Surroundings, NonBlockingTerminalWithALaggingReaderGetsEveryByteInOrder) {
  if (test_support::kWindowsPrograms)
    GTEST_SKIP() << "a terminal in non-blocking mode is a POSIX condition";
  // A line at a time to a terminal that keeps taking part of a line: what it did not take
  // must go once it has room, not be dropped.
  const Program& program = GetParam();
  const Work work = program.work(program.terminal_units);
  const test_support::LaggingTerminalRun run =
      test_support::run_on_lagging_terminal(program.path, work.options);
  EXPECT_GT(run.times_held_up, 0);
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.shown.size(), work.out.size());
  EXPECT_TRUE(run.shown == work.out);
  expect_list_written(work);
}

TEST_P(Surroundings, CtrlCWhileOutputIsHeldUpStartsTheStopAndASecondEndsIt) {
  if (test_support::kWindowsPrograms) {
    GTEST_SKIP() << "under wine neither a write held up nor a Ctrl-C taken can be seen";
  }
  // A pipe nobody reads: the first Ctrl-C cuts the write short and starts the failure stop,
  // whose flush cannot go out either; the second ends the run there, 255 and no message.
  const Program& program = GetParam();
  const Work work = program.work(program.held_up_units);
  const test_support::HeldUpCtrlC run =
      test_support::ctrl_c_while_output_held_up(program.path, work.options);
  ASSERT_TRUE(run.held_up);
  EXPECT_TRUE(run.stop_began) << "the first Ctrl-C went unheeded";
  EXPECT_TRUE(run.ended) << "two Ctrl-Cs did not end the run";
  EXPECT_EQ(run.result.exit_status, 255);
  EXPECT_GT(run.out.size(), 0u);
  EXPECT_TRUE(work.out.starts_with(run.out));
}

TEST_P(Surroundings, CtrlCIgnoredAtStartStaysIgnored) {
  const Program& program = GetParam();
  if (test_support::kWindowsPrograms) GTEST_SKIP() << program.ignored_ctrl_c_on_windows;
  // A background job of a script starts with SIGINT ignored and must outlive a Ctrl-C.
  Work work = program.midway();
  work.options.ignore_interrupt = true;
  test_support::Running running = test_support::start_program(program.path, work.options);
  ASSERT_TRUE(test_support::write_all(running.stdin_fd, work.input_before));
  ASSERT_EQ(test_support::read_output(running, 128).size(), 128u);
  ASSERT_EQ(::kill(running.pid, SIGINT), 0);
  ASSERT_TRUE(test_support::write_all(running.stdin_fd, work.input_after));
  const RunResult run = test_support::finish_program(running);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.out == work.out);
  expect_list_written(work);
}

INSTANTIATE_TEST_SUITE_P(Programs, Surroundings, ::testing::ValuesIn(kPrograms));

}  // namespace
