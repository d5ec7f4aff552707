// XFERPICK in surroundings of its own: an empty non-blocking standard input and a small
// stack. Those it shares with DWNLIST are in tests/common/surroundings_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/log_filter/received_files.h"
#include "tests/support/pipes_and_sockets.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using log_filter_test::received_list;
using log_filter_test::received_log;
using test_support::RunOptions;
using test_support::RunResult;

TEST(XferpickSurroundings, EmptyNonBlockingInputIsWaitedFor) {
  test_support::Pipe in;
  ASSERT_TRUE(in.made());
  ASSERT_EQ(::fcntl(in.read_end(), F_SETFL, O_NONBLOCK), 0);
  RunOptions options;
  options.args = {"-I"};
  options.stdin_fd = in.read_end();
  test_support::Running running = test_support::start_program(XFERPICK_PATH, options);
  in.close_read_end();
  // The pipe starts empty. Nine names of 15 characters: once the first 128-byte block is out,
  // XFERPICK has taken in all it was given and reads the empty pipe again. Either time it
  // must wait, not stop with an internal number.
  ASSERT_TRUE(test_support::write_all(in.write_end(), received_log(9)));
  ASSERT_EQ(test_support::read_output(running, 128).size(), 128u);
  ASSERT_TRUE(
      test_support::write_all(in.write_end(), received_log(12).substr(received_log(9).size())));
  in.close_write_end();
  const RunResult run = test_support::finish_program(running);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, received_list(12));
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
