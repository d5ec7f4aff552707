/*
 * Pins down when buffered output reaches its descriptor. What the descriptor is decides the mode:
 * a file gets 128-byte blocks as they fill, a terminal gets each line as it ends. write_line and
 * flush return 0 or an error number, and a block that failed is dropped, not kept for the next
 * flush.
 */
#include "common/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "tests/support/raw_terminal.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::TempDir;

int open_for_output(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

TEST(BufferedOutput, AFileGetsWholeBlocksAsTheyFill) {
  TempDir dir;
  const std::string path = dir.file("out");
  const int fd = open_for_output(path);
  common::BufferedOutput out = common::open_output(os::Descriptor(fd));
  EXPECT_FALSE(out.line_at_a_time);

  const std::string line(40, 'n');  // 42 bytes a line with CR LF
  for (int i = 0; i < 3; ++i) ASSERT_EQ(common::write_line(out, line), 0);
  EXPECT_EQ(test_support::read_file(path), "");  // 126 bytes: still in the buffer
  // The fourth line brings the total to 168 bytes: one block of 128 goes out, and 40 stay behind
  // until the flush.
  ASSERT_EQ(common::write_line(out, line), 0);
  const std::string four_lines = [&] {
    std::string all;
    for (int i = 0; i < 4; ++i) all += line + "\r\n";
    return all;
  }();
  EXPECT_EQ(test_support::read_file(path), four_lines.substr(0, 128));
  ASSERT_EQ(common::flush(out), 0);
  EXPECT_EQ(test_support::read_file(path), four_lines);
  ::close(fd);
}

TEST(BufferedOutput, ATerminalGetsEachLineAtItsLineEnd) {
  const test_support::RawTerminal screen;
  ASSERT_TRUE(screen.ready());
  common::BufferedOutput out = common::open_output(os::Descriptor(screen.terminal));
  EXPECT_TRUE(out.line_at_a_time);
  ASSERT_EQ(common::write_line(out, "short"), 0);
  // Looked at without a flush: the line end alone must have sent the six characters before it and
  // itself.
  EXPECT_EQ(screen.shown(), "short\r\n");
}

TEST(BufferedOutput, AFailedBlockIsReportedOnceAndNotWrittenTwice) {
  TempDir dir;
  const std::string path = dir.file("out");
  const int fd = open_for_output(path);
  // Passing the file size limit raises this signal, which would end the test process; ignored, it
  // leaves the write to fail with an error.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Just the soft limit is lowered, so it can be put back afterwards. It leaves room for exactly
  // one block.
  const rlimit limit{128, old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);

  common::BufferedOutput out = common::open_output(os::Descriptor(fd));
  // With CR LF each line is 128 bytes, one whole block, so each write_line causes one write.
  const std::string line(126, 'x');
  EXPECT_EQ(common::write_line(out, line), 0);
  EXPECT_EQ(common::write_line(out, line), 101);  // the second block finds the limit
  EXPECT_EQ(common::flush(out), 0);               // nothing left over to retry
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(test_support::read_file(path), (line + "\r\n").substr(0, 128));
  ::close(fd);
}

}  // namespace
