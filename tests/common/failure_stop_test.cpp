/*
 * Checks how a failed run ends: the text of the stop message, the tables that give each program
 * step its location, and the stop itself. The message and table tests call the functions directly.
 * The stop ends its process, so it runs in a child: once under EXPECT_EXIT with descriptor 1 on a
 * file, once after a fork with pipes on descriptors 0 and 1. The parent then compares the bytes
 * that came out and the exit status.
 */
#include "common/failure_stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

using common::Location;

TEST(FailureMessage, ShowsThreeDigitsAndTheLocation) {
  struct Case {
    int number;
    Location where;
    const char* text;
  };
  // Only the last three digits of the number show: 2 is padded to 002, while 1234 loses its
  // leading 1 and reads 234. Each half of the location is four upper-case hex digits.
  const Case cases[] = {
      {2, {0x0000, 0x0035}, "Runtime error 002 at 0000:0035."},
      {101, {0x0000, 0x0126}, "Runtime error 101 at 0000:0126."},
      {150, {0x0000, 0x0062}, "Runtime error 150 at 0000:0062."},
      {5, {0x0000, 0x00B4}, "Runtime error 005 at 0000:00B4."},
      {1234, {0xBEEF, 0xF00D}, "Runtime error 234 at BEEF:F00D."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::failure_message(c.number, c.where), c.text);
  }
}

// A program's steps as the table helpers see them.
enum class Step { kFirst, kSecond, kThird };

TEST(StepTable, GivesEachStepItsRowsLocation) {
  // The rows stand out of enum order on purpose: a lookup that used the step's value as an index
  // would give kFirst the location 0000:0003.
  constexpr common::StepLocation<Step> rows[] = {{Step::kThird, {0x0000, 0x0003}},
                                                 {Step::kFirst, {0x0000, 0x0001}},
                                                 {Step::kSecond, {0x0001, 0x0000}}};
  // Checked by the compiler, so a wrong lookup stops the build instead of failing the run.
  static_assert(common::location_in(rows, Step::kFirst) == Location{0x0000, 0x0001});
  static_assert(common::location_in(rows, Step::kSecond) == Location{0x0001, 0x0000});
  static_assert(common::location_in(rows, Step::kThird) == Location{0x0000, 0x0003});
  EXPECT_TRUE(common::locates_every_step_once(rows, Step::kThird));
}

TEST(StepTable, FindsAStepWithoutARowAndTwoStepsAtOneLocation) {
  constexpr common::StepLocation<Step> missing[] = {{Step::kFirst, {0x0000, 0x0001}},
                                                    {Step::kThird, {0x0000, 0x0003}}};
  static_assert(common::location_in(missing, Step::kSecond) == common::kNoLocation);
  EXPECT_FALSE(common::locates_every_step_once(missing, Step::kThird));
  // Every step has a row here, so the location shared by kFirst and kThird is the only thing that
  // can make the check false.
  constexpr common::StepLocation<Step> shared[] = {{Step::kFirst, {0x0000, 0x0001}},
                                                   {Step::kSecond, {0x0000, 0x0002}},
                                                   {Step::kThird, {0x0000, 0x0001}}};
  EXPECT_FALSE(common::locates_every_step_once(shared, Step::kThird));
}

TEST(FailureStopDeathTest, FlushesStandardOutputThenEndsWithTheNumber) {
  struct Case {
    int number;
    Location where;
    std::string out;  // "kept" was written before the stop
  };
  const Case cases[] = {
      {101, {0x0000, 0x0126}, "kept\r\nRuntime error 101 at 0000:0126.\r\n"},
      {255, {0x0000, 0x00B4}, "kept\r\n"},  // Ctrl-C: no message
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    test_support::TempDir dir;
    const std::string path = dir.file("stdout");
    // The statement runs in a child process, so taking over descriptor 1 and ending there leave
    // the test itself running. The dup2 has to come before open_output, which picks its buffering
    // by what the descriptor is. On a file the six bytes of the "kept" line stay in the buffer,
    // and only the stop's flush brings them out.
    EXPECT_EXIT(
        {
          const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          ::dup2(fd, 1);
          common::BufferedOutput out = common::open_output(os::kStandardOutput);
          common::write_line(out, "kept");
          common::failure_stop(out, c.number, c.where);
        },
        ::testing::ExitedWithCode(c.number), "");
    EXPECT_EQ(test_support::read_file(path), c.out);
  }
}

TEST(FailureStop, ClosesStandardInputBeforeItWaitsToWriteStandardOutput) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  // Standard output full, so the stop's flush has to wait for this test to read.
  ::fcntl(out[1], F_SETFL, O_NONBLOCK);
  const std::string fill(4096, 'f');
  std::size_t filled = 0;
  // Ends when the non-blocking write fails on a full pipe; filled is then the number of filler
  // bytes to skip in the final comparison. The flag is cleared afterwards because the child's copy
  // of this end shares it.
  for (ssize_t put; (put = ::write(out[1], fill.data(), fill.size())) > 0;) filled += put;
  ::fcntl(out[1], F_SETFL, 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    // Descriptor 0 must be the child's only copy of the reading end. With in[0] still open,
    // closing standard input would not leave the pipe without a reader, and the poll below would
    // run into its limit.
    for (const int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    common::BufferedOutput standard_output = common::open_output(os::kStandardOutput);
    common::write_line(standard_output, "kept");
    common::failure_stop(standard_output, 101, {0x0000, 0x0126});
  }
  ::close(in[0]);
  ::close(out[1]);
  // The program's standard input goes while it still waits on its output: the writer's end
  // reports that no one reads any more.
  pollfd writer{in[1], 0, 0};
  // No events are asked for, since poll reports POLLERR unasked. The parent has closed its own
  // in[0], so the child held the last reading end.
  EXPECT_EQ(::poll(&writer, 1, 10'000), 1);
  EXPECT_TRUE(writer.revents & POLLERR);
  // With WNOHANG, 0 means the child has not ended, which shows that standard input was closed
  // before the flush got through.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);  // still waiting to write
  std::string got;
  char chunk[4096];
  // Reading makes room for the child's flush, and end of file comes once the child, the last
  // holder of the writing end, has gone. This has to precede the blocking waitpid, or parent and
  // child would wait for each other.
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) got.append(chunk, n);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 101);
  EXPECT_EQ(got.substr(filled), "kept\r\nRuntime error 101 at 0000:0126.\r\n");
  ::close(in[1]);
  ::close(out[0]);
}

}  // namespace
