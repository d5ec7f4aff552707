// XFERPICK in surroundings a Unix filter meets: non-blocking standard streams, a terminal
// that lags, a Ctrl-C it was started to ignore, one while its output is held up, and a small
// stack.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/log_filter/received_files.h"
#include "tests/support/held_up_output.h"
#include "tests/support/lagging_terminal.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using log_filter_test::received_list;
using log_filter_test::received_log;
using test_support::RunOptions;
using test_support::RunResult;

void write_all_to(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(put, 0);
    done += static_cast<std::size_t>(put);
  }
}

std::string read_to_end(int fd) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

TEST(XferpickSurroundings, EmptyNonBlockingInputIsWaitedFor) {
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(in[0], F_SETFL, O_NONBLOCK), 0);
  RunOptions options;
  options.args = {"-I"};
  options.stdin_fd = in[0];
  test_support::Running running = test_support::start_program(XFERPICK_PATH, options);
  ::close(in[0]);
  // The pipe starts empty. Nine names of 15 characters: once the first 128-byte block is out,
  // XFERPICK has taken in all it was given and reads the empty pipe again. Either time it
  // must wait, not stop with an internal number.
  write_all_to(in[1], received_log(9));
  ASSERT_EQ(test_support::read_output(running, 128).size(), 128u);
  write_all_to(in[1], received_log(12).substr(received_log(9).size()));
  ::close(in[1]);
  const RunResult run = test_support::finish_program(running);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, received_list(12));
}

TEST(XferpickSurroundings, FullNonBlockingOutputIsWaitedFor) {
  test_support::TempDir dir;
  test_support::write_file(dir.file("DSZLOG"), received_log(20000));  // 300 KB of names
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
  // A small pipe, read only once full: XFERPICK finds it full again and again on the way.
  ::fcntl(out[0], F_SETPIPE_SZ, 4096);
  RunOptions options;
  options.args = {"-I"};
  options.stdin_path = dir.file("DSZLOG");
  options.stdout_fd = out[1];
  test_support::Running running = test_support::start_program(XFERPICK_PATH, options);
  ::close(out[1]);
  // Read nothing until the pipe is full.
  const int capacity = ::fcntl(out[0], F_GETPIPE_SZ);
  bool full = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!full && std::chrono::steady_clock::now() < deadline) {
    int queued = 0;
    ::ioctl(out[0], FIONREAD, &queued);
    full = queued + 128 > capacity;
    if (!full) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string names = read_to_end(out[0]);
  ::close(out[0]);
  const RunResult run = test_support::finish_program(running);
  EXPECT_TRUE(full);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(names == received_list(20000))
      << names.substr(names.size() - std::min<std::size_t>(80, names.size()));
}

TEST(XferpickSurroundings, CtrlCIgnoredAtStartStaysIgnored) {
  if (test_support::kWindowsPrograms) {
    GTEST_SKIP() << "wine now and then turns a SIGINT ignored at start into a Ctrl-C all the same";
  }
  RunOptions options;
  options.args = {"-I"};
  options.ignore_interrupt = true;
  test_support::Running running = test_support::start_program(XFERPICK_PATH, options);
  // Once the first 128-byte block is out, XFERPICK has set up its signals and waits for more.
  write_all_to(running.stdin_fd, received_log(9));
  ASSERT_EQ(test_support::read_output(running, 128).size(), 128u);
  ASSERT_EQ(::kill(running.pid, SIGINT), 0);
  write_all_to(running.stdin_fd, received_log(12).substr(received_log(9).size()));
  const RunResult run = test_support::finish_program(running);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, received_list(12));
}

TEST(XferpickSurroundings, NonBlockingTerminalWithALaggingReaderGetsEveryByteInOrder) {
  if (test_support::kWindowsPrograms)
    GTEST_SKIP() << "a terminal in non-blocking mode is a POSIX condition";
  // 252 KB of names, a line at a time to a terminal that keeps taking part of a line: what it
  // did not take must go once it has room, not be dropped.
  test_support::TempDir dir;
  test_support::write_file(dir.file("DSZLOG"), received_log(16000));
  RunOptions options;
  options.args = {"-I"};
  options.stdin_path = dir.file("DSZLOG");
  const test_support::LaggingTerminalRun run =
      test_support::run_on_lagging_terminal(XFERPICK_PATH, options);
  EXPECT_GT(run.times_held_up, 0);
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.shown.size(), received_list(16000).size());
  EXPECT_TRUE(run.shown == received_list(16000));
}

TEST(XferpickSurroundings, CtrlCWhileOutputIsHeldUpStartsTheStopAndASecondEndsIt) {
  if (test_support::kWindowsPrograms) {
    GTEST_SKIP() << "under wine neither a write held up nor a Ctrl-C taken can be seen";
  }
  // A pipe nobody reads: the first Ctrl-C cuts the write short and starts the failure stop,
  // whose flush cannot go out either; the second ends the run there, 255 and no message.
  test_support::TempDir dir;
  test_support::write_file(dir.file("DSZLOG"), received_log(20000));
  RunOptions options;
  options.args = {"-I"};
  options.stdin_path = dir.file("DSZLOG");
  const test_support::HeldUpCtrlC run =
      test_support::ctrl_c_while_output_held_up(XFERPICK_PATH, options);
  ASSERT_TRUE(run.held_up);
  EXPECT_TRUE(run.stop_began) << "the first Ctrl-C went unheeded";
  EXPECT_TRUE(run.ended) << "two Ctrl-Cs did not end the run";
  EXPECT_EQ(run.result.exit_status, 255);
  EXPECT_GT(run.out.size(), 0u);
  EXPECT_TRUE(received_list(20000).starts_with(run.out));
}

TEST(XferpickSurroundings, RunsWithinASmallStack) {
  RunOptions options;
  options.args = {"-I"};
  options.stdin_bytes = received_log(5000);
  options.stack_limit = 64 * 1024;
  const RunResult run = test_support::run_program(XFERPICK_PATH, options);
  EXPECT_EQ(run.term_signal, 0);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.out == received_list(5000));
}

}  // namespace
